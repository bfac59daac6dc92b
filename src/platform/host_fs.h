#pragma once
// The host file operations under the DOS file services, behind one small
// interface so that tests can make the Nth operation fail with a chosen errno
// and try every step of an atomic replace. Each call returns 0 or an errno.

#include <cstdint>
#include <string>
#include <vector>

namespace kartello {

// What changes when entries of a directory are added, removed or renamed.
struct DirStamp {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::int64_t mtime_ns = 0;
  std::int64_t ctime_ns = 0;
  bool operator==(const DirStamp&) const = default;
};

// The file system clock's tick under way when it was read. The file system
// stamps a change with the clock's last tick (or a finer time after it): a
// stamp from before the tick under way is followed by none equal to it; one
// from this tick may be, by a change still to come in it.
struct StampTick {
  std::int64_t ns = 0;  // 0 when the clock cannot be read: then nothing settles
  static StampTick now();
  // Whether every change to the directory after `stamp` was taken (after
  // this tick was read) changes it, so that a listing under it can be
  // trusted while it stands.
  bool settles(const DirStamp& stamp) const { return stamp.ctime_ns < ns; }
};

class HostFs {
 public:
  virtual ~HostFs() = default;
  // Opens the existing file at `path` for reading, without ever waiting: a
  // FIFO, device or socket opens at once and is refused with ENXIO, a
  // directory with EISDIR; only a regular file is accepted. `fd` and the
  // file's size in bytes out.
  virtual int open_read(const std::string& path, int& fd, std::uint64_t& size) = 0;
  // Appends up to `count` bytes from `offset` of `fd` to `out`; fewer only
  // at the end of the file.
  virtual int read_at(int fd, std::uint64_t offset, std::size_t count, std::string& out) = 0;
  // Creates an empty file when none exists; leaves an existing one alone.
  virtual int create_empty(const std::string& path) = 0;
  // Gives the unnamed file `fd` (UnnamedFile, made in the directory of
  // `path`) the name `path`, as create_empty would create it; an existing
  // `path` is left as it is.
  virtual int name_file(int fd, const std::string& path) = 0;
  // Opens a new private (0600) temporary file in `dir` for writing, locked
  // (flock) for as long as `fd` is open, so that a sweep can tell a file in
  // use from a dead run's leftover; `fd` and `path` out. Keep it open until
  // it is renamed.
  virtual int create_temp(const std::string& dir, int& fd, std::string& path) = 0;
  // A new private file staged by a commit of several files, which only the
  // commit's journal recovery removes (never a sweep): it takes no lock.
  virtual int create_staged(const std::string& dir, int& fd, std::string& path) = 0;
  // Creates the file `path` for writing, with the bits `mode` less the
  // umask; EEXIST when the name is taken. A commit stages its files so,
  // under names of staged_name().
  virtual int create_new(const std::string& path, unsigned mode, int& fd) = 0;
  // Removes the temporary files in `dir` whose lock nobody holds: what
  // killed runs left; a file of a save in progress, in this process or
  // another, stays. Called on a thread of its own, at the same time as the
  // other calls.
  virtual int remove_stale_temps(const std::string& dir) = 0;
  // Writes all of `bytes` to `fd`, retrying short writes.
  virtual int write_all(int fd, const std::string& bytes) = 0;
  // Gives the open file `fd` the permission bits of the file `path` without
  // setuid, setgid and sticky bits, and when running as root its owner and
  // group; a missing `path` gives the bits a new file gets (0666 less the
  // umask).
  virtual int keep_mode(const std::string& path, int fd) = 0;
  // Flushes the data of `fd` to the device.
  virtual int sync(int fd) = 0;
  // Closes `fd`; the descriptor is gone afterwards even when this fails.
  virtual int close_fd(int fd) = 0;
  // Renames `from` to `to`, replacing an existing `to` atomically.
  virtual int rename_path(const std::string& from, const std::string& to) = 0;
  // Flushes the entries of directory `dir` (so a rename in it is durable).
  virtual int sync_dir(const std::string& dir) = 0;
  virtual int unlink_path(const std::string& path) = 0;
  // The entry names of `dir`, without "." and "..", in no particular order.
  virtual int list_dir(const std::string& dir, std::vector<std::string>& names) = 0;
  // The stamp of directory `dir`, to tell whether a listing still holds.
  virtual int dir_stamp(const std::string& dir, DirStamp& stamp) = 0;
  // `result` tells whether `path` is a directory; a missing path is no error.
  virtual int is_dir(const std::string& path, bool& result) = 0;
  // `result` tells whether `path` exists; a missing path is no error.
  virtual int exists(const std::string& path, bool& result) = 0;
  // `result` tells whether the entry `path` exists, a link being an entry
  // whatever it leads to; a missing path is no error.
  virtual int entry_exists(const std::string& path, bool& result) = 0;
  // The absolute path `path` leads to with every symbolic link followed,
  // a dangling last link included, as far as the path exists; the missing
  // rest is appended as it stands.
  virtual int resolve(const std::string& path, std::string& real) = 0;
  // The bytes an unprivileged user may still write on the file system of `dir`.
  virtual int free_bytes(const std::string& dir, std::uint64_t& bytes) = 0;
};

// The real POSIX file system.
HostFs& real_host_fs();

// Whether `name` is a temporary file of a save, and the process id in it.
bool is_temp_name(const std::string& name, long* pid = nullptr);
// Whether `name` is a file staged by a commit of several files.
bool is_staged_name(const std::string& name);
// The name of the file number `number` that this process stages.
std::string staged_name(std::uint64_t number);

}  // namespace kartello
