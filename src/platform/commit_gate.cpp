#include "platform/commit_gate.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace kartello {

namespace {

int open_lock_file(const std::string& path, bool may_create) {
  for (;;) {
    const int fd = may_create
                       ? ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0666)
                       : ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd >= 0 || errno != EINTR) return fd;
  }
}

}  // namespace

CommitGate::CommitGate(const std::string& dir, Side side, Wait wait) {
  const std::string path = dir + "/" + kLockName;
  int fd = open_lock_file(path, false);
  // A reader makes the file when it can, so that a commit that starts
  // during the read waits for it.
  if (fd < 0 && errno == ENOENT) fd = open_lock_file(path, true);
  if (fd < 0) {
    error_ = errno;
    return;
  }
  const int operation =
      (side == Side::Reader ? LOCK_SH : LOCK_EX) | (wait == Wait::No ? LOCK_NB : 0);
  while (::flock(fd, operation) != 0) {
    if (errno != EINTR) {
      error_ = errno;
      ::close(fd);
      return;
    }
  }
  fd_ = fd;
}

bool CommitGate::busy() const { return fd_ < 0 && error_ == EWOULDBLOCK; }

CommitGate::~CommitGate() {
  if (fd_ >= 0) ::close(fd_);
}

}  // namespace kartello
