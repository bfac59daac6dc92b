#include "platform/commit_gate.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>
#include <utility>

#include "platform/deck_lock.h"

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

// How long the renames wait for readers before they say so.
constexpr auto kNoticeAfter = std::chrono::seconds(1);
constexpr auto kPollEvery = std::chrono::milliseconds(10);

CommitGate::WaitNotice& wait_notice() {
  static CommitGate::WaitNotice notice;
  return notice;
}

// Takes `operation` on `fd`, retried after a signal; errno for a failure.
int lock(int fd, int operation) {
  while (::flock(fd, operation) != 0) {
    if (errno != EINTR) return errno;
  }
  return 0;
}

// Takes the rename side, telling the wait notice who it waits for once the
// readers have held it for kNoticeAfter.
int lock_for_renames(int fd, const std::string& dir, const std::string& path) {
  const auto notice_at = std::chrono::steady_clock::now() + kNoticeAfter;
  for (;;) {
    const int error = lock(fd, LOCK_EX | LOCK_NB);
    if (error != EWOULDBLOCK) return error;
    if (std::chrono::steady_clock::now() >= notice_at) break;
    std::this_thread::sleep_for(kPollEvery);
  }
  const std::optional<LockHolder> reader = deck_lock_holder(path);
  wait_notice()("waiting for " + (reader ? reader->description() : std::string("a reader")) +
                " to finish reading " + dir);
  return lock(fd, LOCK_EX);
}

}  // namespace

void CommitGate::set_wait_notice(WaitNotice notice) { wait_notice() = std::move(notice); }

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
  const bool telling = side == Side::Renames && wait == Wait::Yes && wait_notice();
  if (const int error = telling ? lock_for_renames(fd, dir, path) : lock(fd, operation)) {
    error_ = error;
    ::close(fd);
    return;
  }
  fd_ = fd;
}

bool CommitGate::busy() const { return fd_ < 0 && error_ == EWOULDBLOCK; }

CommitGate::~CommitGate() {
  if (fd_ >= 0) ::close(fd_);
}

}  // namespace kartello
