/*
 * Climbs from this process through its parents until one lies outside the process group or
 * session, which settles the answer. The process's own parent comes from getppid(), those further
 * up from /proc. A parent that cannot be found counts as orphaned, so the program is not stopped
 * with nobody to continue it.
 */
#include "platform/terminal/job_control.h"

#include <unistd.h>

#include <charconv>
#include <fstream>
#include <sstream>
#include <string>

namespace kartello {

std::optional<pid_t> parent_from_proc_stat(std::string_view stat) {
  // "pid (comm) state ppid ...": the name ends at the last ')'.
  const std::size_t name_end = stat.rfind(')');
  if (name_end == std::string_view::npos || name_end + 2 >= stat.size()) return std::nullopt;
  // In "7 (a) b) S 5 1" the last ')' is at 7, so `rest` is "S 5 1" and the parent 5.
  std::string_view rest = stat.substr(name_end + 2);
  const std::size_t state_end = rest.find(' ');
  if (state_end == std::string_view::npos) return std::nullopt;
  rest.remove_prefix(state_end + 1);
  pid_t parent = 0;
  const auto [end, error] = std::from_chars(rest.data(), rest.data() + rest.size(), parent);
  if (error != std::errc() || end == rest.data() ||
      (end < rest.data() + rest.size() && *end != ' ')) {
    return std::nullopt;
  }
  return parent;
}

namespace {

std::optional<pid_t> parent_of(pid_t pid) {
  if (pid == getpid()) return getppid();
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::ostringstream text;
  text << in.rdbuf();
  if (!in) return std::nullopt;
  return parent_from_proc_stat(text.str());
}

}  // namespace

bool process_group_orphaned() {
  const pid_t group = getpgrp();
  const pid_t session = getsid(0);
  pid_t pid = getpid();
  // A line of parents inside one group is short; the bound only guards
  // against a /proc that reads oddly.
  for (int hops = 0; hops < 64; ++hops) {
    const std::optional<pid_t> parent = parent_of(pid);
    // Parent 0 must end the climb here: getpgid(0) and getsid(0) would answer for this process
    // itself.
    if (!parent || *parent <= 0) return true;
    const pid_t parent_group = getpgid(*parent);
    const pid_t parent_session = getsid(*parent);
    if (parent_group < 0 || parent_session != session) return true;
    if (parent_group != group) return false;
    pid = *parent;
  }
  return true;
}

}  // namespace kartello
