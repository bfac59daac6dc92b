#pragma once
// Reading a file the user named (an import), or standard input for "-", as
// it comes: a pipe, a FIFO or a device is read like any file, in pieces, so
// that nothing needs to hold it whole.

#include <cstddef>
#include <cstdint>
#include <string>

namespace kartello {

class InputFile {
 public:
  // Throws std::runtime_error "cannot read NAME: why" when `path` cannot be
  // opened or is a directory.
  explicit InputFile(const std::string& path);
  ~InputFile();
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;

  // Up to `size` bytes; 0 only at the end, and from then on (a terminal's
  // end, Ctrl+D, is read once). Throws std::runtime_error naming the file
  // and the cause.
  std::size_t read(char* buffer, std::size_t size);
  // The size of a regular file; 0 for a pipe or a device.
  std::uint64_t size() const { return size_; }
  // "standard input" or the path.
  const std::string& name() const { return name_; }

 private:
  [[noreturn]] void cannot(int error);
  std::string name_;
  int fd_ = -1;
  bool owned_ = false;
  bool at_end_ = false;
  std::uint64_t size_ = 0;
};

}  // namespace kartello
