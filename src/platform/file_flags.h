#pragma once
// The file attributes that keep a file from being replaced whatever its
// permissions (chattr +i, +a): a change of several files looks for them
// before it commits, so that it fails while the directory is wholly old.

#include <string>

namespace kartello {

// Whether the existing file `path` is immutable or append-only. A file
// system that keeps no such flags, or a file that cannot be opened, gives
// false: the replace itself then reports what is wrong.
bool cannot_be_replaced(const std::string& path);

}  // namespace kartello
