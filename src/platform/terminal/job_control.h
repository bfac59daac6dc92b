#pragma once
// Whether the program may stop itself as job control has it (Ctrl+Z): a
// shell with job control must be there to continue it.

#include <sys/types.h>

#include <optional>
#include <string_view>

namespace kartello {

// The parent process id in the text of /proc/<pid>/stat; nullopt when the
// text is not of that form. The command name in parentheses may hold any
// bytes, blanks and parentheses included.
std::optional<pid_t> parent_from_proc_stat(std::string_view stat);

// Whether this process's group is orphaned: no process on its line of
// parents within the group has a parent in another group of the same
// session (as a job-control shell is). A stop would then never be
// continued by anyone, and the kernel does not stop such a group for
// SIGTSTP at all.
bool process_group_orphaned();

}  // namespace kartello
