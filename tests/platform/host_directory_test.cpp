// Plain reads for the read-ahead: only a regular file under its exact name
// is read; everything else is left to the file services.

#include "platform/host_directory.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "support/program.h"

namespace kartello::testing {
namespace {

TEST(HostDirectory, ReadsOnlyARegularFileUnderItsExactName) {
  TempDir dir;
  write_bytes(dir / "00000001.B98", "row\r\n");
  write_bytes(dir / "00000002.b98", "lower case\r\n");
  write_bytes(dir / "EMPTY.B98", "");
  write_bytes(dir / "BIG.B98", std::string(101, 'x'));
  fs::create_directory(dir / "00000003.B98");
  ASSERT_EQ(::mkfifo((dir / "00000004.B98").c_str(), 0600), 0);
  fs::create_symlink(dir / "00000001.B98", dir / "00000005.B98");
  const HostDirectory host(dir.str());
  const struct {
    const char* name;
    bool read;
    const char* bytes;
  } cases[] = {
      {"00000001.B98", true, "row\r\n"},
      {"EMPTY.B98", true, ""},
      {"00000002.B98", false, ""},  // another case: the file services match it
      {"00000003.B98", false, ""},  // a directory
      {"00000004.B98", false, ""},  // a FIFO: declined at once, never waited on
      {"00000005.B98", false, ""},  // a link
      {"00000006.B98", false, ""},  // missing
      {"BIG.B98", false, ""},       // over the limit
      {"../00000001.B98", false, ""},
  };
  for (const auto& c : cases) {
    std::string out;
    EXPECT_EQ(host.read_plain(c.name, 100, out), c.read) << c.name;
    if (c.read) {
      EXPECT_EQ(out, c.bytes) << c.name;
    }
  }
  EXPECT_EQ(entries_of(dir.path()).size(), 7u);  // nothing was created

  const HostDirectory missing((dir / "nowhere").string());
  std::string out;
  EXPECT_FALSE(missing.read_plain("00000001.B98", 100, out));
}

}  // namespace
}  // namespace kartello::testing
