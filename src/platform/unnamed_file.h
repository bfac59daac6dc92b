#pragma once
// An empty file made in a directory without a name (O_TMPFILE): nobody sees
// it until it is given one (HostFs::name_file), and it is gone when it is
// closed unnamed. Making one takes the file system's slow part of creating a
// file (finding a free inode), which may run on many threads at once; giving
// it its name is only the entry in the directory, where creates take turns.

#include <atomic>
#include <memory>

namespace kartello {

class UnnamedFile {
 public:
  // Counts the unnamed files open at a time.
  using Count = std::shared_ptr<std::atomic<int>>;

  UnnamedFile() = default;
  // Makes one in the open directory `dir_fd`, counted in `count`; none (and
  // errno set) when the file system or the kernel cannot.
  static UnnamedFile make(int dir_fd, Count count);
  ~UnnamedFile() { reset(); }
  UnnamedFile(UnnamedFile&& other) noexcept;
  UnnamedFile& operator=(UnnamedFile&& other) noexcept;
  UnnamedFile(const UnnamedFile&) = delete;
  UnnamedFile& operator=(const UnnamedFile&) = delete;

  // How many a process should hold open at a time for work made ahead:
  // enough to keep ahead, few beside the descriptors it may have.
  static int most_open();

  explicit operator bool() const { return fd_ >= 0; }
  int fd() const { return fd_; }
  // Closes it; unnamed, it is gone.
  void reset();

 private:
  int fd_ = -1;
  Count count_;
};

}  // namespace kartello
