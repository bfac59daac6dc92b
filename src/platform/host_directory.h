#pragma once
// Plain reads of the files of one host directory, for readers that fetch
// many files ahead of their use from other threads (the search scan). It
// takes only the simple case: a regular file under its exact name, no link,
// no larger than a limit. Everything else (a missing file, a name in another
// case, a link, a FIFO or device, any error) is left to the DOS file
// services, which create, match case, confine and report failures as the
// program's rules say. It never creates, changes or waits on anything.

#include <cstddef>
#include <string>
#include <string_view>

namespace kartello {

class HostDirectory {
 public:
  // Opens the host directory `path`; when that fails, every read declines.
  explicit HostDirectory(const std::string& path);
  ~HostDirectory();
  HostDirectory(const HostDirectory&) = delete;
  HostDirectory& operator=(const HostDirectory&) = delete;

  // Reads the whole file `name` (one component, exact case) into `out`.
  // True when it is a regular file of at most `max_bytes` that was read
  // whole; false, with `out` unspecified, in every other case. Safe to call
  // from several threads at once.
  bool read_plain(std::string_view name, std::size_t max_bytes, std::string& out) const;

 private:
  int dir_fd_ = -1;
};

}  // namespace kartello
