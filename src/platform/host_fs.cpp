// The POSIX implementation of the host file operations. Every call reports
// the errno of the step that failed and never throws.

#include "platform/host_fs.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <random>
#include <string_view>
#include <utility>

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

// The absolute form of `path` (relative to the working directory).
std::string absolute(const std::string& path) {
  if (!path.empty() && path[0] == '/') return path;
  char* cwd = ::getcwd(nullptr, 0);
  if (cwd == nullptr) return path;
  std::string joined = std::string(cwd) + "/" + path;
  std::free(cwd);
  return joined;
}

// The directory part of `path` and its last component.
std::pair<std::string, std::string> split_last(const std::string& path) {
  std::size_t end = path.size();
  while (end > 1 && path[end - 1] == '/') --end;
  const std::size_t slash = path.rfind('/', end - 1);
  if (slash == std::string::npos) return {".", path.substr(0, end)};
  return {slash == 0 ? "/" : path.substr(0, slash), path.substr(slash + 1, end - slash - 1)};
}

constexpr const char* kTempPrefix = ".kartello-";
constexpr const char* kTempSuffix = ".tmp";
constexpr const char* kStagedSuffix = ".new";

class PosixHostFs final : public HostFs {
 public:
  int open_read(const std::string& path, int& fd, std::uint64_t& size) override {
    // O_NONBLOCK so that a FIFO without a writer cannot hold the program;
    // it is refused below like any file that is not a regular one.
    const int opened =
        retry([&] { return ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC); });
    if (opened < 0) return errno;
    struct stat st {};
    if (::fstat(opened, &st) != 0) {
      const int error = errno;
      ::close(opened);
      return error;
    }
    if (!S_ISREG(st.st_mode)) {
      ::close(opened);
      return S_ISDIR(st.st_mode) ? EISDIR : ENXIO;
    }
    fd = opened;
    size = static_cast<std::uint64_t>(st.st_size);
    return 0;
  }

  int read_at(int fd, std::uint64_t offset, std::size_t count, std::string& out) override {
    const std::size_t start = out.size();
    out.resize(start + count);
    std::size_t done = 0;
    while (done < count) {
      const ssize_t got = retry([&] {
        return ::pread(fd, out.data() + start + done, count - done,
                       static_cast<off_t>(offset + done));
      });
      if (got < 0) {
        const int error = errno;
        out.resize(start);
        return error;
      }
      if (got == 0) break;
      done += static_cast<std::size_t>(got);
    }
    out.resize(start + done);
    return 0;
  }

  int create_empty(const std::string& path) override {
    // O_EXCL so that an existing file is never truncated, whatever its mode.
    const int fd =
        retry([&] { return ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666); });
    if (fd < 0) return errno == EEXIST ? 0 : errno;
    return ::close(fd) == 0 || errno == EINTR ? 0 : errno;
  }

  int name_file(int fd, const std::string& path) override {
    // An unnamed file is named through its link in /proc, which needs no
    // privilege (the descriptor itself would).
    const std::string link = "/proc/self/fd/" + std::to_string(fd);
    if (retry([&] {
          return ::linkat(AT_FDCWD, link.c_str(), AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW);
        }) == 0) {
      return 0;
    }
    return errno == EEXIST ? 0 : errno;
  }

  int create_temp(const std::string& dir, int& fd, std::string& path) override {
    return create_private(dir, kTempSuffix, fd, path);
  }

  int create_staged(const std::string& dir, int& fd, std::string& path) override {
    return create_private(dir, kStagedSuffix, fd, path, false);
  }

  int create_new(const std::string& path, unsigned mode, int& fd) override {
    const int opened = retry([&] {
      return ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC,
                    static_cast<mode_t>(mode));
    });
    if (opened < 0) return errno;
    fd = opened;
    return 0;
  }

  int remove_stale_temps(const std::string& dir) override {
    std::vector<std::string> names;
    if (const int error = list_dir(dir, names)) return error;
    for (const std::string& name : names) {
      if (!is_temp_name(name)) continue;
      // A file whose lock nobody holds belongs to no live save, whatever
      // process id its name carries (a container's next process often has
      // the same one). It goes while this sweep holds its lock, so that no
      // save can take it meanwhile.
      const std::string path = dir + "/" + name;
      const int fd = retry(
          [&] { return ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC); });
      if (fd < 0) continue;
      if (::flock(fd, LOCK_EX | LOCK_NB) == 0) ::unlink(path.c_str());
      ::close(fd);
    }
    return 0;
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
    if (::stat(path.c_str(), &st) != 0) {
      if (errno != ENOENT) return errno;
      const mode_t mask = ::umask(0);
      ::umask(mask);
      return ::fchmod(fd, 0666 & ~mask) == 0 ? 0 : errno;
    }
    // Only the permission bits: a save never makes a file setuid, setgid
    // or sticky.
    if (::fchmod(fd, st.st_mode & 0777) != 0) return errno;
    if (::geteuid() == 0 && ::fchown(fd, st.st_uid, st.st_gid) != 0) return errno;
    return 0;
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

  int entry_exists(const std::string& path, bool& result) override {
    struct stat st {};
    result = false;
    if (::lstat(path.c_str(), &st) != 0) return errno == ENOENT || errno == ENOTDIR ? 0 : errno;
    result = true;
    return 0;
  }

  int dir_stamp(const std::string& dir, DirStamp& stamp) override {
    struct stat st {};
    if (::stat(dir.c_str(), &st) != 0) return errno;
    stamp.device = static_cast<std::uint64_t>(st.st_dev);
    stamp.inode = static_cast<std::uint64_t>(st.st_ino);
    stamp.mtime_ns = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    stamp.ctime_ns = static_cast<std::int64_t>(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
    return 0;
  }

  int resolve(const std::string& path, std::string& real) override {
    std::string current = path;
    std::string missing;  // the components below `current` that do not exist
    for (int step = 0; step < 256; ++step) {
      if (char* resolved = ::realpath(current.c_str(), nullptr)) {
        real = resolved;
        std::free(resolved);
        if (!missing.empty()) real += (real == "/" ? "" : "/") + missing;
        return 0;
      }
      if (errno != ENOENT) return errno;
      // A dangling link leads on to its target; any other missing name is
      // kept, and its directory resolved.
      std::vector<char> target(4096);
      const ssize_t length = ::readlink(current.c_str(), target.data(), target.size());
      if (length >= 0 && static_cast<std::size_t>(length) < target.size()) {
        std::string to(target.data(), static_cast<std::size_t>(length));
        current = to.starts_with("/") ? to : split_last(absolute(current)).first + "/" + to;
        continue;
      }
      auto [parent, name] = split_last(absolute(current));
      if (name.empty() || parent == current) return ENOENT;
      missing = missing.empty() ? name : name + "/" + missing;
      current = parent;
    }
    return ELOOP;
  }

  int free_bytes(const std::string& dir, std::uint64_t& bytes) override {
    struct statvfs info {};
    if (::statvfs(dir.c_str(), &info) != 0) return errno;
    bytes = static_cast<std::uint64_t>(info.f_bavail) * info.f_frsize;
    return 0;
  }

 private:
  // A new private (0600) file in `dir` named after this process, ending in
  // `suffix`. Private until keep_mode gives it its final bits, before any
  // data is written; a name that is taken is simply tried again.
  static int create_private(const std::string& dir, const char* suffix, int& fd, std::string& path,
                            bool locked = true) {
    thread_local std::mt19937_64 generator{std::random_device{}()};
    for (int attempt = 0; attempt < 100; ++attempt) {
      char name[64];
      std::snprintf(name, sizeof name, "%s%ld-%016llx%s", kTempPrefix,
                    static_cast<long>(::getpid()), static_cast<unsigned long long>(generator()),
                    suffix);
      std::string candidate = dir + "/" + name;
      const int opened = retry(
          [&] { return ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600); });
      if (opened < 0) {
        if (errno != EEXIST) return errno;
        continue;
      }
      if (!locked) {
        fd = opened;
        path = std::move(candidate);
        return 0;
      }
      // Held until the file is closed, which tells a sweep that it is in
      // use. A sweep that removed it before the lock was taken leaves the
      // name to another file or none: then it is made again.
      struct stat held {};
      struct stat named {};
      if (::flock(opened, LOCK_EX | LOCK_NB) != 0 || ::fstat(opened, &held) != 0 ||
          ::stat(candidate.c_str(), &named) != 0 || held.st_ino != named.st_ino ||
          held.st_dev != named.st_dev) {
        ::close(opened);
        continue;
      }
      fd = opened;
      path = std::move(candidate);
      return 0;
    }
    return EEXIST;
  }
};

}  // namespace

namespace {

// Whether `name` is the prefix, a process id, a dash, hex digits and `suffix`.
bool is_private_name(const std::string& name, std::string_view suffix, long* pid) {
  const std::string_view prefix = kTempPrefix;
  if (!name.starts_with(prefix) || !name.ends_with(suffix)) return false;
  const std::string_view middle =
      std::string_view(name).substr(prefix.size(), name.size() - prefix.size() - suffix.size());
  const std::size_t dash = middle.find('-');
  if (dash == 0 || dash == std::string_view::npos || dash > 10 || dash + 1 == middle.size()) {
    return false;
  }
  long value = 0;
  for (char c : middle.substr(0, dash)) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  for (char c : middle.substr(dash + 1)) {
    if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
  }
  if (pid != nullptr) *pid = value;
  return true;
}

}  // namespace

bool is_temp_name(const std::string& name, long* pid) {
  return is_private_name(name, kTempSuffix, pid);
}

bool is_staged_name(const std::string& name) {
  return is_private_name(name, kStagedSuffix, nullptr);
}

std::string staged_name(std::uint64_t number) {
  char name[64];
  std::snprintf(name, sizeof name, "%s%ld-%016llx%s", kTempPrefix, static_cast<long>(::getpid()),
                static_cast<unsigned long long>(number), kStagedSuffix);
  return name;
}

HostFs& real_host_fs() {
  static PosixHostFs fs;
  return fs;
}

StampTick StampTick::now() {
  // The coarse clock is the one the file system stamps changes with.
  timespec tick{};
  if (::clock_gettime(CLOCK_REALTIME_COARSE, &tick) != 0) return {};
  return {static_cast<std::int64_t>(tick.tv_sec) * 1000000000 + tick.tv_nsec};
}

}  // namespace kartello
