#include "platform/terminal/job_control.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <optional>
#include <string_view>

namespace kartello {
namespace {

TEST(JobControl, ParentFromProcStat) {
  struct Case {
    std::string_view stat;
    std::optional<pid_t> parent;
  };
  const Case cases[] = {
      {"1234 (kartello) S 1200 1234 1200 34816", 1200},
      {"77 (a) b) (c) T 76 77 60", 76},  // a command name with blanks and parentheses
      {"9 (x) R 0 0 0", 0},
      {"9 (x) R", std::nullopt},
      {"9 (x) R -", std::nullopt},
      {"9 (x) R 12abc 1", std::nullopt},
      {"no parentheses here", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(parent_from_proc_stat(c.stat), c.parent) << c.stat;
}

// The test program runs in the group its runner gave it; a group of its own
// in a new session has nobody to continue it.
TEST(JobControl, ANewSessionIsOrphaned) {
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    setsid();
    _exit(process_group_orphaned() ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

}  // namespace
}  // namespace kartello
