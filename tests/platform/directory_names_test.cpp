// A directory's listing by DOS form: a name is held in any case, a name never
// written is not, and a listing never stands past a change to the directory.

#include "platform/directory_names.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <functional>
#include <string>

#include "platform/host_directory.h"
#include "support/program.h"

namespace kartello::testing {
namespace {

// A listing of `dir`, taken once the file system clock has moved past the
// last change (a listing in the tick of a change is refused).
std::unique_ptr<const DirectoryNames> listing_of(const HostDirectory& dir) {
  for (int tries = 0; tries < 200; ++tries) {
    if (auto listed = DirectoryNames::list(dir.descriptor())) return listed;
    ::usleep(1000);
  }
  return nullptr;
}

TEST(DirectoryNames, HoldsEachNameInAnyCaseAndNoOther) {
  TempDir dir;
  write_bytes(dir / "K00000001.B98", "");
  write_bytes(dir / "k00000002.b98", "");
  // A full-width name: its trail byte 0x61 is no letter "a".
  write_bytes(dir / "\x83\x61.B98", "");
  const HostDirectory host(dir.str());
  const auto listed = listing_of(host);
  ASSERT_TRUE(listed);
  EXPECT_EQ(listed->size(), 3u);
  const struct {
    const char* name;
    bool held;
  } cases[] = {
      {"K00000001.B98", true}, {"k00000001.b98", true},  {"K00000002.B98", true},
      {"k00000002.b98", true}, {"\x83\x61.B98", true},   {"\x83\x61.b98", true},
      {"\x83\x41.B98", false}, {"K00000003.B98", false}, {"00000001.B98", false},
      {"K00000001.B9", false},
  };
  for (const auto& c : cases) EXPECT_EQ(listed->may_hold(c.name), c.held) << c.name;
  EXPECT_TRUE(listed->unchanged(host.descriptor()));
}

TEST(DirectoryNames, AnyChangeToTheDirectoryEndsTheListing) {
  TempDir dir;
  write_bytes(dir / "A.B98", "");
  const HostDirectory host(dir.str());
  const struct {
    const char* what;
    std::function<void()> change;
  } changes[] = {
      {"a file created", [&] { write_bytes(dir / "B.B98", ""); }},
      {"a file renamed into it",
       [&] {
         write_bytes(dir / "..tmp-moved", "");
         fs::rename(dir / "..tmp-moved", dir / "C.B98");
       }},
      {"a file removed", [&] { fs::remove(dir / "A.B98"); }},
  };
  for (const auto& c : changes) {
    const auto listed = listing_of(host);
    ASSERT_TRUE(listed) << c.what;
    c.change();
    EXPECT_FALSE(listed->unchanged(host.descriptor())) << c.what;
  }
}

// Listed at once after a change, then changed again at once, many times: a
// listing either is refused, or holds what is there, or sees the change.
TEST(DirectoryNames, AListingTakenInTheTickOfAChangeNeverMissesTheNext) {
  TempDir dir;
  const HostDirectory host(dir.str());
  for (int i = 0; i < 300; ++i) {
    write_bytes(dir / ("P" + std::to_string(2 * i)), "");
    const auto listed = DirectoryNames::list(host.descriptor());
    const std::string next = "P" + std::to_string(2 * i + 1);
    write_bytes(dir / next, "");
    if (!listed) continue;
    EXPECT_TRUE(!listed->unchanged(host.descriptor()) || listed->may_hold(next)) << i;
  }
}

TEST(DirectoryNames, ADirectoryThatCannotBeListedHasNoListing) {
  EXPECT_FALSE(DirectoryNames::list(-1));
  TempDir dir;
  const HostDirectory gone((dir / "none").string());
  EXPECT_FALSE(DirectoryNames::list(gone.descriptor()));
}

}  // namespace
}  // namespace kartello::testing
