#include "platform/host_directory.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/dos_files.h"

namespace kartello {

namespace {

// As many letters as the file services try spelling by spelling; a name
// with more is theirs to look up.
constexpr std::size_t kMostLetters = 3;

}  // namespace

HostDirectory::HostDirectory(const std::string& path)
    : dir_fd_(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {}

HostDirectory::~HostDirectory() {
  if (dir_fd_ >= 0) ::close(dir_fd_);
}

bool HostDirectory::is_plain_name(std::string_view name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
         name.find('\0') == std::string_view::npos;
}

HostDirectory::Found HostDirectory::read_plain(std::string_view name, std::size_t max_bytes,
                                               std::string& out) const {
  if (dir_fd_ < 0 || !is_plain_name(name)) return Found::Other;
  const std::string exact(name);
  const Found found = read_entry(exact, max_bytes, out);
  if (found != Found::Missing) return found;
  const std::vector<std::string> spellings = case_spellings(name, kMostLetters);
  if (spellings.empty()) return Found::Other;
  for (const std::string& spelling : spellings) {
    if (spelling == exact) continue;
    const Found other = read_entry(spelling, max_bytes, out);
    if (other != Found::Missing) return other;
  }
  return Found::Missing;
}

HostDirectory::Found HostDirectory::read_entry(const std::string& component, std::size_t max_bytes,
                                               std::string& out) const {
  // No link is followed and nothing waits: a FIFO or a device opens at once
  // without blocking and is declined below.
  const int fd = ::openat(dir_fd_, component.c_str(),
                          O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return errno == ENOENT ? Found::Missing : Found::Other;
  Found found = Found::Other;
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
        found = Found::Read;
        break;
      }
      if (out.size() > max_bytes) break;
      out.resize(std::min(out.size() * 2, max_bytes + 1));
    }
  }
  ::close(fd);
  return found;
}

}  // namespace kartello
