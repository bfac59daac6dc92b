#pragma once
// Real host conditions for tests that need root: a small tmpfs (a full disk),
// a read-only bind mount, an immutable file or directory. Each guard undoes its
// condition when it goes, also when an assertion failed; declare it after the
// directory it works in so that it goes first.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>

namespace kartello::testing {

// Writes `file` until the disk has no block left for it.
inline void fill_blocks(const std::filesystem::path& file) {
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
  ASSERT_GE(fd, 0);
  const std::string chunk(64 * 1024, 'f');
  for (std::size_t size = chunk.size(); size > 0;) {
    if (::write(fd, chunk.data(), size) < 0) {
      ASSERT_EQ(errno, ENOSPC);
      size /= 2;  // the last blocks take smaller writes
    }
  }
  ::close(fd);
}

class Mount {
 public:
  explicit Mount(const std::filesystem::path& target) : target_(target) {}
  ~Mount() {
    if (mounted_) ::umount2(target_.c_str(), MNT_DETACH);
  }
  Mount(const Mount&) = delete;
  Mount& operator=(const Mount&) = delete;
  bool tmpfs(const char* options) {
    mounted_ = ::mount("tmpfs", target_.c_str(), "tmpfs", 0, options) == 0;
    return mounted_;
  }
  bool read_only_bind(const std::filesystem::path& source) {
    mounted_ = ::mount(source.c_str(), target_.c_str(), nullptr, MS_BIND, nullptr) == 0;
    return mounted_ && ::mount(nullptr, target_.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY,
                               nullptr) == 0;
  }

 private:
  std::filesystem::path target_;
  bool mounted_ = false;
};

class Immutable {
 public:
  // `dir` may also be a file.
  explicit Immutable(const std::filesystem::path& dir) : dir_(dir) { set_ = change(true); }
  ~Immutable() {
    if (set_) change(false);
  }
  Immutable(const Immutable&) = delete;
  Immutable& operator=(const Immutable&) = delete;
  bool set() const { return set_; }

 private:
  bool change(bool on) {
    const int fd = ::open(dir_.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    int flags = 0;
    bool done = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    if (done) {
      flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
      done = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    }
    ::close(fd);
    return done;
  }
  std::filesystem::path dir_;
  bool set_ = false;
};

}  // namespace kartello::testing
