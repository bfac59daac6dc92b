/*
 * Lists a directory once into a sorted vector of name hashes, then answers lookups by binary
 * search without touching the disk. The directory's stamp is taken before its entries are read.
 * `unchanged` compares that stamp with a new one, so a change during the listing counts too.
 */
#include "platform/directory_names.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <string>

#include "platform/dos_names.h"

namespace kartello {

namespace {

std::int64_t nanoseconds(const timespec& t) {
  return static_cast<std::int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

// Listing and lookup must both hash through here, or names that are present would be missed.
std::uint64_t hash_of(std::string_view name) { return std::hash<std::string>{}(dos_form(name)); }

}  // namespace

bool DirectoryNames::stamp_of(int dir_fd, DirStamp& stamp) {
  struct stat info {};
  if (::fstat(dir_fd, &info) != 0) return false;
  stamp.device = static_cast<std::uint64_t>(info.st_dev);
  stamp.inode = static_cast<std::uint64_t>(info.st_ino);
  stamp.mtime_ns = nanoseconds(info.st_mtim);
  stamp.ctime_ns = nanoseconds(info.st_ctim);
  return true;
}

std::unique_ptr<const DirectoryNames> DirectoryNames::list(int dir_fd) {
  if (dir_fd < 0) return nullptr;
  const StampTick tick = StampTick::now();
  auto names = std::unique_ptr<DirectoryNames>(new DirectoryNames);
  if (!stamp_of(dir_fd, names->stamp_) || !tick.settles(names->stamp_)) return nullptr;
  // A descriptor of its own: the listing moves its offset.
  const int fd = ::openat(dir_fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return nullptr;
  DIR* stream = ::fdopendir(fd);
  if (stream == nullptr) {
    ::close(fd);
    return nullptr;
  }
  bool complete = false;
  for (;;) {
    // `readdir` returns null both at the end and on an error; only errno tells them apart, and a
    // partial listing would deny names that exist.
    errno = 0;
    const dirent* entry = ::readdir(stream);
    if (entry == nullptr) {
      complete = errno == 0;
      break;
    }
    const std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    names->hashes_.push_back(hash_of(name));
  }
  ::closedir(stream);
  if (!complete) return nullptr;
  std::sort(names->hashes_.begin(), names->hashes_.end());
  return names;
}

bool DirectoryNames::may_hold(std::string_view name) const {
  // A shared hash can give a false yes, but not a false no for a listed name.
  return std::binary_search(hashes_.begin(), hashes_.end(), hash_of(name));
}

bool DirectoryNames::unchanged(int dir_fd) const {
  DirStamp now;
  return stamp_of(dir_fd, now) && now == stamp_;
}

}  // namespace kartello
