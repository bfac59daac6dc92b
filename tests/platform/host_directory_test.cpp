// Plain reads for the read-ahead: only a regular file, under the spelling the
// file services would choose, is read; a name with no entry in any case is
// told apart from everything else, which is left to the file services.

#include "platform/host_directory.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "support/program.h"

namespace kartello::testing {
namespace {

using Found = HostDirectory::Found;

TEST(HostDirectory, ReadsOnlyARegularFileUnderTheSpellingTheFileServicesChoose) {
  TempDir dir;
  write_bytes(dir / "00000001.B98", "row\r\n");
  write_bytes(dir / "00000002.b98", "lower case\r\n");
  write_bytes(dir / "EMPTY.B98", "");
  write_bytes(dir / "BIG.B98", std::string(101, 'x'));
  fs::create_directory(dir / "00000003.B98");
  ASSERT_EQ(::mkfifo((dir / "00000004.B98").c_str(), 0600), 0);
  fs::create_symlink(dir / "00000001.B98", dir / "00000005.B98");
  write_bytes(dir / "00000007.B98", "upper\r\n");
  write_bytes(dir / "00000007.b98", "lower\r\n");
  fs::create_symlink(dir / "00000001.B98", dir / "00000008.b98");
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
  EXPECT_EQ(entries_of(dir.path()).size(), 10u);  // nothing was created

  const HostDirectory missing((dir / "nowhere").string());
  std::string out;
  EXPECT_EQ(missing.read_plain("00000001.B98", 100, out), Found::Other);
}

}  // namespace
}  // namespace kartello::testing
