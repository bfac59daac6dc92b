// Every host-file call of every save path made to fail in turn: the 1st,
// the 2nd, ... until a run passes without reaching the failure, with EIO,
// ENOSPC and EINTR. After each run every file holds its old or its new
// content, the error route's message is on the screen whenever the new
// content is not there, and no temporary file is left.

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <iostream>

#include "platform/failing_host_fs.h"
#include "reliability/save_paths.h"
#include "support/program.h"

namespace kartello::testing {
namespace {

// A bound far above the calls of any path, so that a path that never stops
// reaching the failure ends the test instead of running on.
constexpr int kMostCalls = 5000;

// One case per save path, so that the cases spread over the test jobs.
class InjectedFaults : public ::testing::TestWithParam<const SavePath*> {};

TEST_P(InjectedFaults, EveryCallKeepsEachFileOldOrNew) {
  const int errors[] = {EIO, ENOSPC, EINTR};
  const SavePath& path = *GetParam();
  // The clean run gives the new content and the error screens the path
  // shows by design.
  TempDir clean(fast_temp_parent());
  lay_out_deck(clean.path(), path);
  const FileContents before = files_under(clean.path());
  const FileModes modes = modes_under(clean.path());
  FailingHostFs untouched;
  const PathRun reference = run_path(path, clean.path(), untouched, kMostCalls);
  const FileContents after = files_under(clean.path());
  for (const std::string& name : path.changes) {
    ASSERT_TRUE(changed(before, after, name)) << name << " was not written:\n" << reference.screen;
  }
  ASSERT_TRUE(temp_files_under(clean.path()).empty());
  EXPECT_EQ(listed(other_modes(modes_under(clean.path()), modes)), "") << "a save kept no mode";

  int runs = 0;
  for (const int error : errors) {
    SCOPED_TRACE(std::strerror(error));
    for (int nth = 1; nth <= kMostCalls; ++nth) {
      SCOPED_TRACE("call " + std::to_string(nth));
      TempDir dir(fast_temp_parent());
      lay_out_deck(dir.path(), path);
      FailingHostFs host;
      host.fail_any(nth, error);
      const PathRun run = run_path(path, dir.path(), host, reference.errors_seen);
      ++runs;
      const FileContents now = files_under(dir.path());
      EXPECT_EQ(listed(torn_files(now, before, after)), "") << run.screen;
      EXPECT_EQ(listed(temp_files_under(dir.path())), "");
      EXPECT_EQ(listed(other_modes(modes_under(dir.path()), modes)), "");
      const std::vector<std::string> old = not_new_files(now, after);
      if (!old.empty()) {
        EXPECT_TRUE(run.failed_visibly) << listed(old) << " kept the old content unseen:\n"
                                        << run.screen;
      }
      if (!host.failed()) {
        EXPECT_TRUE(old.empty()) << "a run without a failure left " << listed(old);
        break;
      }
      ASSERT_LT(nth, kMostCalls);
    }
  }
  std::cout << "[ faults   ] " << path.name << ": " << runs << " runs\n";
}

INSTANTIATE_TEST_SUITE_P(EverySavePath, InjectedFaults, ::testing::ValuesIn(save_path_cases()),
                         save_path_case_name);

}  // namespace
}  // namespace kartello::testing
