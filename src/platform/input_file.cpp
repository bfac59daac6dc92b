/*
 * Reads a file or standard input through a bare descriptor, without a buffer of its own. The
 * constructor opens and checks it, and read then hands out pieces; both report failure through
 * cannot, which throws.
 */
#include "platform/input_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <utility>

namespace kartello {

InputFile::InputFile(const std::string& path) : name_(path == "-" ? "standard input" : path) {
  if (path == "-") {
    fd_ = STDIN_FILENO;
  } else {
    fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (fd_ < 0) cannot(errno);
    owned_ = true;
  }
  struct stat info {};
  if (::fstat(fd_, &info) != 0) cannot(errno);
  if (S_ISDIR(info.st_mode)) cannot(EISDIR);
  if (S_ISREG(info.st_mode)) size_ = static_cast<std::uint64_t>(info.st_size);
}

InputFile::~InputFile() {
  if (owned_) ::close(fd_);
}

std::size_t InputFile::read(char* buffer, std::size_t size) {
  // A terminal ends its input once per Ctrl+D; a read after that would wait
  // for more typing.
  if (at_end_) return 0;
  for (;;) {
    const ssize_t got = ::read(fd_, buffer, size);
    if (got > 0) return static_cast<std::size_t>(got);
    // A request for 0 bytes also gets 0, which must not count as the end.
    if (got == 0 && size > 0) {
      at_end_ = true;
      return 0;
    }
    if (got == 0) return 0;
    if (errno != EINTR) cannot(errno);
  }
}

void InputFile::cannot(int error) {
  // A throwing constructor runs no destructor, so the descriptor is closed here; clearing both
  // fields keeps the destructor from closing it again after a failed read.
  if (owned_ && fd_ >= 0) ::close(std::exchange(fd_, -1));
  owned_ = false;
  throw std::runtime_error("cannot read " + name_ + ": " + std::strerror(error));
}

}  // namespace kartello
