// The POSIX implementation of the host file operations. Every call reports
// the errno of the step that failed and never throws.

#include "platform/host_fs.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <random>

namespace kartello {

namespace {

// Retries a system call that was interrupted by a signal.
template <typename Call>
auto retry(Call call) {
  for (;;) {
    auto result = call();
    if (result != -1 || errno != EINTR) return result;
  }
}

class PosixHostFs final : public HostFs {
 public:
  int read_file(const std::string& path, std::string& out) override {
    out.clear();
    const int fd = retry([&] { return ::open(path.c_str(), O_RDONLY | O_CLOEXEC); });
    if (fd < 0) return errno;
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
      ::close(fd);
      return EISDIR;
    }
    if (st.st_size > 0) out.reserve(static_cast<std::size_t>(st.st_size));
    char buffer[65536];
    for (;;) {
      const ssize_t got = retry([&] { return ::read(fd, buffer, sizeof buffer); });
      if (got < 0) {
        const int error = errno;
        ::close(fd);
        out.clear();
        return error;
      }
      if (got == 0) break;
      out.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(fd);
    return 0;
  }

  int create_empty(const std::string& path) override {
    // O_EXCL so that an existing file is never truncated, whatever its mode.
    const int fd =
        retry([&] { return ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666); });
    if (fd < 0) return errno == EEXIST ? 0 : errno;
    return ::close(fd) == 0 || errno == EINTR ? 0 : errno;
  }

  int create_temp(const std::string& dir, int& fd, std::string& path) override {
    // Mode 0666 lets the umask decide, as for any newly created file; a name
    // that is taken is simply tried again with another suffix.
    static std::mt19937_64 generator{std::random_device{}()};
    for (int attempt = 0; attempt < 100; ++attempt) {
      char suffix[32];
      std::snprintf(suffix, sizeof suffix, "%016llx", static_cast<unsigned long long>(generator()));
      std::string candidate = dir + "/.kartello-" + suffix + ".tmp";
      const int opened = retry(
          [&] { return ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666); });
      if (opened >= 0) {
        fd = opened;
        path = std::move(candidate);
        return 0;
      }
      if (errno != EEXIST) return errno;
    }
    return EEXIST;
  }

  int write_all(int fd, const std::string& bytes) override {
    std::size_t done = 0;
    while (done < bytes.size()) {
      const ssize_t wrote =
          retry([&] { return ::write(fd, bytes.data() + done, bytes.size() - done); });
      if (wrote < 0) return errno;
      if (wrote == 0) return ENOSPC;
      done += static_cast<std::size_t>(wrote);
    }
    return 0;
  }

  int keep_mode(const std::string& path, int fd) override {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return errno == ENOENT ? 0 : errno;
    return ::fchmod(fd, st.st_mode & 07777) == 0 ? 0 : errno;
  }

  int sync(int fd) override {
    return retry([&] { return ::fsync(fd); }) == 0 ? 0 : errno;
  }

  int close_fd(int fd) override {
    // On Linux the descriptor is released even when close reports EINTR.
    return ::close(fd) == 0 || errno == EINTR ? 0 : errno;
  }

  int rename_path(const std::string& from, const std::string& to) override {
    return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
  }

  int sync_dir(const std::string& dir) override {
    const int fd = retry([&] { return ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); });
    if (fd < 0) return errno;
    int result = retry([&] { return ::fsync(fd); }) == 0 ? 0 : errno;
    // Some file systems cannot sync a directory; their renames are as durable
    // as they get.
    if (result == EINVAL) result = 0;
    ::close(fd);
    return result;
  }

  int unlink_path(const std::string& path) override {
    return ::unlink(path.c_str()) == 0 ? 0 : errno;
  }

  int list_dir(const std::string& dir, std::vector<std::string>& names) override {
    names.clear();
    DIR* stream = ::opendir(dir.c_str());
    if (stream == nullptr) return errno;
    for (;;) {
      errno = 0;
      const dirent* entry = ::readdir(stream);
      if (entry == nullptr) break;
      if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
      names.emplace_back(entry->d_name);
    }
    const int error = errno;
    ::closedir(stream);
    return error;
  }

  int is_dir(const std::string& path, bool& result) override {
    struct stat st {};
    result = false;
    if (::stat(path.c_str(), &st) != 0) return errno == ENOENT || errno == ENOTDIR ? 0 : errno;
    result = S_ISDIR(st.st_mode);
    return 0;
  }

  int exists(const std::string& path, bool& result) override {
    struct stat st {};
    result = false;
    if (::stat(path.c_str(), &st) != 0) return errno == ENOENT || errno == ENOTDIR ? 0 : errno;
    result = true;
    return 0;
  }

  int free_bytes(const std::string& dir, std::uint64_t& bytes) override {
    struct statvfs info {};
    if (::statvfs(dir.c_str(), &info) != 0) return errno;
    bytes = static_cast<std::uint64_t>(info.f_bavail) * info.f_frsize;
    return 0;
  }
};

}  // namespace

HostFs& real_host_fs() {
  static PosixHostFs fs;
  return fs;
}

}  // namespace kartello
