#pragma once
// The host file operations under the DOS file services, behind one small
// interface so that tests can make the Nth operation fail with a chosen errno
// and try every step of an atomic replace. Each call returns 0 or an errno.

#include <cstdint>
#include <string>
#include <vector>

namespace kartello {

class HostFs {
 public:
  virtual ~HostFs() = default;
  // Reads the whole file at `path` into `out`.
  virtual int read_file(const std::string& path, std::string& out) = 0;
  // Creates an empty file when none exists; leaves an existing one alone.
  virtual int create_empty(const std::string& path) = 0;
  // Opens a new temporary file beside `dir` for writing; `fd` and `path` out.
  virtual int create_temp(const std::string& dir, int& fd, std::string& path) = 0;
  // Writes all of `bytes` to `fd`, retrying short writes.
  virtual int write_all(int fd, const std::string& bytes) = 0;
  // Gives the open file `fd` the permission bits of `path` when that exists;
  // a missing `path` is no error and leaves `fd` as it was created.
  virtual int keep_mode(const std::string& path, int fd) = 0;
  // Flushes the data of `fd` to the device.
  virtual int sync(int fd) = 0;
  // Closes `fd`; the descriptor is gone afterwards even when this fails.
  virtual int close_fd(int fd) = 0;
  // Renames `from` to `to`, replacing an existing `to` atomically.
  virtual int rename_path(const std::string& from, const std::string& to) = 0;
  // Flushes the entries of directory `dir` (so a rename in it is durable).
  virtual int sync_dir(const std::string& dir) = 0;
  virtual int unlink_path(const std::string& path) = 0;
  // The entry names of `dir`, without "." and "..", in no particular order.
  virtual int list_dir(const std::string& dir, std::vector<std::string>& names) = 0;
  // `result` tells whether `path` is a directory; a missing path is no error.
  virtual int is_dir(const std::string& path, bool& result) = 0;
  // `result` tells whether `path` exists; a missing path is no error.
  virtual int exists(const std::string& path, bool& result) = 0;
  // The bytes an unprivileged user may still write on the file system of `dir`.
  virtual int free_bytes(const std::string& dir, std::uint64_t& bytes) = 0;
};

// The real POSIX file system.
HostFs& real_host_fs();

}  // namespace kartello
