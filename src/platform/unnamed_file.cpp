/*
 * Ties an open nameless file to one unit in a shared counter: make() adds it only once the open
 * succeeds, moves hand both on, and reset(), which the destructor runs too, takes it back.
 */
#include "platform/unnamed_file.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <utility>

namespace kartello {

UnnamedFile UnnamedFile::make(int dir_fd, Count count) {
  UnnamedFile file;
  if (dir_fd < 0) return file;
  // The bits a created file gets (0666 less the umask).
  file.fd_ = ::openat(dir_fd, ".", O_WRONLY | O_TMPFILE | O_CLOEXEC, 0666);
  if (file.fd_ >= 0 && count) {
    count->fetch_add(1, std::memory_order_relaxed);
    file.count_ = std::move(count);
  }
  return file;
}

int UnnamedFile::most_open() {
  constexpr rlim_t kMost = 256;
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return 0;
  // A soft limit of 1024 gives 128; from 2048 up, even when unlimited, the cap of 256 holds.
  return static_cast<int>(std::min(kMost, limit.rlim_cur / 8));
}

UnnamedFile::UnnamedFile(UnnamedFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), count_(std::move(other.count_)) {}

UnnamedFile& UnnamedFile::operator=(UnnamedFile&& other) noexcept {
  if (this != &other) {
    // Without this, the descriptor held so far would leak and stay counted.
    reset();
    fd_ = std::exchange(other.fd_, -1);
    count_ = std::move(other.count_);
  }
  return *this;
}

void UnnamedFile::reset() {
  if (fd_ < 0) return;
  ::close(fd_);
  fd_ = -1;
  if (count_) count_->fetch_sub(1, std::memory_order_relaxed);
  count_.reset();
}

}  // namespace kartello
