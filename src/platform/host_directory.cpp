#include "platform/host_directory.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace kartello {

HostDirectory::HostDirectory(const std::string& path)
    : dir_fd_(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {}

HostDirectory::~HostDirectory() {
  if (dir_fd_ >= 0) ::close(dir_fd_);
}

bool HostDirectory::read_plain(std::string_view name, std::size_t max_bytes,
                               std::string& out) const {
  if (dir_fd_ < 0 || name.empty() || name.find('/') != std::string_view::npos) return false;
  const std::string component(name);
  // No link is followed and nothing waits: a FIFO or a device opens at once
  // without blocking and is declined below.
  const int fd = ::openat(dir_fd_, component.c_str(),
                          O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return false;
  bool whole = false;
  struct stat info {};
  if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) &&
      static_cast<unsigned long long>(info.st_size) <= max_bytes) {
    // A regular file reads to its end in one call unless it grew since the
    // size was seen; then it is read on to its end, up to the limit.
    const auto size = static_cast<std::size_t>(info.st_size);
    out.resize(size + 1);
    std::size_t got = 0;
    for (;;) {
      const ssize_t n = ::read(fd, out.data() + got, out.size() - got);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) break;
      got += static_cast<std::size_t>(n);
      if (got < out.size()) {
        out.resize(got);
        whole = true;
        break;
      }
      if (out.size() > max_bytes) break;
      out.resize(std::min(out.size() * 2, max_bytes + 1));
    }
  }
  ::close(fd);
  return whole;
}

}  // namespace kartello
