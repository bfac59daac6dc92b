// Plain reads for the read-ahead, one file at a time and in batches by either
// engine: only a regular file, under the spelling the file services would
// choose, is read; a name with no entry in any case is told apart from
// everything else, which is left to the file services.

#include "platform/host_directory.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "platform/batch_reader.h"
#include "support/program.h"

namespace kartello::testing {
namespace {

using Found = HostDirectory::Found;

// Files of every kind a reader meets: plain ones under both spellings, an
// empty one, ones over a limit of 100 bytes, a directory, a FIFO and links.
void write_mixed_files(const TempDir& dir) {
  write_bytes(dir / "00000001.B98", "row\r\n");
  write_bytes(dir / "00000002.b98", "lower case\r\n");
  write_bytes(dir / "EMPTY.B98", "");
  write_bytes(dir / "BIG.B98", std::string(101, 'x'));
  write_bytes(dir / "HUGE.B98", std::string(5000, 'y'));
  write_bytes(dir / "LIMIT.B98", std::string(100, 'z'));
  fs::create_directory(dir / "00000003.B98");
  ASSERT_EQ(::mkfifo((dir / "00000004.B98").c_str(), 0600), 0);
  fs::create_symlink(dir / "00000001.B98", dir / "00000005.B98");
  write_bytes(dir / "00000007.B98", "upper\r\n");
  write_bytes(dir / "00000007.b98", "lower\r\n");
  fs::create_symlink(dir / "00000001.B98", dir / "00000008.b98");
}

TEST(HostDirectory, ReadsOnlyARegularFileUnderTheSpellingTheFileServicesChoose) {
  TempDir dir;
  write_mixed_files(dir);
  const HostDirectory host(dir.str());
  const struct {
    const char* name;
    Found found;
    const char* bytes;
  } cases[] = {
      {"00000001.B98", Found::Read, "row\r\n"},
      {"00000001.b98", Found::Read, "row\r\n"},         // the only spelling there is
      {"00000002.B98", Found::Read, "lower case\r\n"},  // likewise
      {"EMPTY.B98", Found::Read, ""},
      {"00000007.b98", Found::Read, "lower\r\n"},  // the exact spelling first
      {"00000003.B98", Found::Other, ""},          // a directory
      {"00000004.B98", Found::Other, ""},          // a FIFO: declined at once, never waited on
      {"00000005.B98", Found::Other, ""},          // a link
      {"00000008.B98", Found::Other, ""},          // a link under another spelling
      {"BIG.B98", Found::Other, ""},               // over the limit
      {"00000006.B98", Found::Missing, ""},
      {"ABCD.TXT", Found::Other, ""},  // too many letters to try each spelling
      {"../00000001.B98", Found::Other, ""},
  };
  for (const auto& c : cases) {
    std::string out;
    EXPECT_EQ(host.read_plain(c.name, 100, out), c.found) << c.name;
    if (c.found == Found::Read) {
      EXPECT_EQ(out, c.bytes) << c.name;
    }
  }
  EXPECT_EQ(entries_of(dir.path()).size(), 12u);  // nothing was created

  const HostDirectory missing((dir / "nowhere").string());
  std::string out;
  EXPECT_EQ(missing.read_plain("00000001.B98", 100, out), Found::Other);
}

// Batched reads give what one plain read of each file gives, by either
// engine.
TEST(BatchReader, ReadsWhatAPlainReadOfEachFileReads) {
  TempDir dir;
  write_mixed_files(dir);
  const auto before = entries_of(dir.path());
  const HostDirectory host(dir.str());

  std::vector<std::string> names = {
      "00000001.B98",
      "00000001.b98",
      "00000002.B98",
      "EMPTY.B98",
      "BIG.B98",
      "LIMIT.B98",
      "00000003.B98",
      "00000004.B98",
      "00000005.B98",
      "00000006.B98",
      "00000007.b98",
      "00000007.B98",
      "00000008.B98",
      "HUGE.B98",
      "ABCD.TXT",
      "../00000001.B98",
      "",
  };
  // A batch as long as a reader takes, so that slots are used again.
  while (names.size() < BatchReader::kMostFiles) names.push_back("00000001.B98");

  for (const std::size_t limit : {std::size_t{100}, std::size_t{1} << 20}) {
    for (const ReadEngine engine : {ReadEngine::Calls, ReadEngine::Ring}) {
      const auto reader = BatchReader::create(host, engine);
      SCOPED_TRACE(reader->engine() == ReadEngine::Ring ? "ring" : "calls");
      SCOPED_TRACE(limit);
      for (int round = 0; round < 2; ++round) {
        std::vector<FileRead> out;
        reader->read(names, limit, out);
        ASSERT_EQ(out.size(), names.size());
        for (std::size_t i = 0; i < names.size(); ++i) {
          std::string bytes;
          const Found expected = host.read_plain(names[i], limit, bytes);
          EXPECT_EQ(out[i].found, expected) << names[i];
          if (expected == Found::Read) {
            EXPECT_EQ(out[i].bytes, bytes) << names[i];
          }
        }
      }
    }
  }
  EXPECT_EQ(entries_of(dir.path()), before);
}

TEST(BatchReader, TheRingIsUsedWhereTheKernelGrantsIt) {
  TempDir dir;
  const HostDirectory host(dir.str());
  EXPECT_EQ(BatchReader::create(host, ReadEngine::Calls)->engine(), ReadEngine::Calls);
  EXPECT_EQ(BatchReader::create(host, ReadEngine::Ring)->engine(),
            ring_available() ? ReadEngine::Ring : ReadEngine::Calls);
}

}  // namespace
}  // namespace kartello::testing
