#pragma once
// Plain reads of the files of one host directory, for readers that fetch
// many files ahead of their use from other threads (the search scan). It
// takes only the simple case: a regular file, no link, no larger than a
// limit, under the spelling the DOS file services would choose. Everything
// else (a link, a FIFO or device, any error) is left to the DOS file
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

  enum class Found {
    Read,     // a regular file of at most the limit, read whole
    Missing,  // no entry by this name in any case
    Other,    // anything else: for the file services to look at
  };
  // Reads the file the DOS name `name` (one component) stands for into
  // `out`: the entry of that exact spelling when there is one, else the
  // first of its other spellings in byte order, as the file services choose.
  // `out` is unspecified unless Read. Safe to call from several threads.
  Found read_plain(std::string_view name, std::size_t max_bytes, std::string& out) const;
  // The open directory, for readers that open its files themselves; -1 when
  // it could not be opened.
  int descriptor() const { return dir_fd_; }
  // Whether `name` is one component that may be looked up in it.
  static bool is_plain_name(std::string_view name);

 private:
  // Reads the entry `component` as read_plain does, with no other spelling.
  Found read_entry(const std::string& component, std::size_t max_bytes, std::string& out) const;

  int dir_fd_ = -1;
};

}  // namespace kartello
