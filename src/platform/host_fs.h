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
  virtual int read_file(const std::string& path, std::string& out) = 0;
  // Creates an empty file when none exists; leaves an existing one alone.
  virtual int create_empty(const std::string& path) = 0;
  // Opens a new temporary file beside `dir` for writing; `fd` and `path` out.
  virtual int create_temp(const std::string& dir, int& fd, std::string& path) = 0;
  virtual int write_all(int fd, const std::string& bytes) = 0;
  virtual int sync(int fd) = 0;
  virtual int close_fd(int fd) = 0;
  virtual int rename_path(const std::string& from, const std::string& to) = 0;
  virtual int sync_dir(const std::string& dir) = 0;
  virtual int unlink_path(const std::string& path) = 0;
  virtual int list_dir(const std::string& dir, std::vector<std::string>& names) = 0;
  virtual int is_dir(const std::string& path, bool& result) = 0;
  virtual int exists(const std::string& path, bool& result) = 0;
  virtual int free_bytes(const std::string& dir, std::uint64_t& bytes) = 0;
};

// The real POSIX file system.
HostFs& real_host_fs();

}  // namespace kartello
