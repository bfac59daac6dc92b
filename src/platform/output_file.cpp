/*
 * Sends bytes to a descriptor through one retry loop and turns a failure into a std::runtime_error
 * that carries the output's name. The one-shot functions and OutputSink share that loop. The sink
 * keeps its descriptor between writes and needs finish() to report a failed close, as its
 * destructor ignores that result. Standard output is written beneath the C stream, so that stream
 * is flushed first.
 */
#include "platform/output_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>

namespace kartello {

namespace {

[[noreturn]] void fail(const std::string& what, int error) {
  throw std::runtime_error("cannot write " + what + ": " + std::strerror(error));
}

// Writes all of `bytes` to `fd`; returns 0 or the errno of the failing write.
int write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    // A write may take only part: 4 of 10 bytes taken leaves 6 for the next round.
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return 0;
}

}  // namespace

void write_output_file(const std::string& path, std::string_view bytes) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) fail(path, errno);
  int error = write_all(fd, bytes);
  // A regular file on a full disk or a network file system may report its
  // failure only at the close.
  if (::close(fd) != 0 && error == 0 && errno != EINTR) error = errno;
  if (error != 0) fail(path, error);
}

void write_standard_output(std::string_view bytes) {
  // Whatever the C stream holds goes first, in order.
  if (std::fflush(stdout) != 0) fail("to standard output", errno);
  const int error = write_all(STDOUT_FILENO, bytes);
  if (error != 0) fail("to standard output", error);
}

OutputSink::OutputSink(const std::string& path)
    : name_(path == "-" ? "to standard output" : path), fd_(STDOUT_FILENO), owned_(path != "-") {
  if (owned_) {
    fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd_ < 0) fail(path, errno);
  } else if (std::fflush(stdout) != 0) {
    fail(name_, errno);
  }
}

OutputSink::~OutputSink() {
  if (owned_ && fd_ >= 0) ::close(fd_);
}

void OutputSink::write(std::string_view bytes) {
  if (const int error = write_all(fd_, bytes)) fail(name_, error);
}

void OutputSink::finish() {
  if (!owned_ || fd_ < 0) return;
  const int fd = fd_;
  // Cleared before the close, so that neither the destructor after a throw nor a second finish()
  // closes the same number again.
  fd_ = -1;
  if (::close(fd) != 0 && errno != EINTR) fail(name_, errno);
}

bool standard_error_is_terminal() { return ::isatty(STDERR_FILENO) == 1; }

bool standard_output_is_terminal() { return ::isatty(STDOUT_FILENO) == 1; }

std::string caret_notation(std::string_view text, bool keep_newlines) {
  std::string safe;
  safe.reserve(text.size());
  for (const char c : text) {
    // Where char is signed, bytes from 0x80 up would be negative and pass for control characters
    // below.
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 && c != '\t' && !(keep_newlines && c == '\n')) {
      safe += '^';
      // ESC, 0x1B, becomes 0x5B, which is '['.
      safe += static_cast<char>(byte + 0x40);
    } else if (byte == 0x7f) {
      safe += "^?";
    } else {
      safe += c;
    }
  }
  return safe;
}

std::string for_standard_error(std::string_view message) {
  // Asked once, at the first call; redirecting standard error later does not change the answer.
  static const bool terminal = standard_error_is_terminal();
  return terminal ? caret_notation(message, true) : std::string(message);
}

}  // namespace kartello
