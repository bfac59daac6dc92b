/*
 * Opens printer outputs and writes to them with a bound on how long a stalled reader can hold the
 * caller. Results are errno values rather than exceptions, with 0 for success, and
 * printer_failure_code turns them into the program's failure codes. Each write goes out in small
 * pieces, and a poll before each piece enforces the stall limit.
 */
#include "platform/printer_output.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>

#include "platform/failure.h"

namespace kartello {

int open_printer_output(const std::string& path, int flags, int& fd) {
  int opened = -1;
  do {
    opened = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | flags, 0666);
  } while (opened < 0 && errno == EINTR);
  if (opened < 0) return errno;
  const int status = ::fcntl(opened, F_GETFL);
  // O_NONBLOCK served only to keep the open from waiting; the other status flags, such as
  // O_APPEND, are kept.
  if (status < 0 || ::fcntl(opened, F_SETFL, status & ~O_NONBLOCK) != 0) {
    const int error = errno;
    ::close(opened);
    return error;
  }
  fd = opened;
  return 0;
}

namespace {

// Waits until `fd` takes data; false when `stall_ms` passed without.
bool wait_writable(int fd, int stall_ms, int& error) {
  using Clock = std::chrono::steady_clock;
  // The deadline is fixed once per call, so polls cut short by signals cannot stretch it. The next
  // piece gets a fresh one: a slow reader that keeps taking data is not timed out.
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(stall_ms);
  for (;;) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) {
      error = ETIMEDOUT;
      return false;
    }
    pollfd one{fd, POLLOUT, 0};
    const int ready = ::poll(&one, 1, static_cast<int>(left.count()));
    if (ready < 0) {
      if (errno == EINTR) continue;
      error = errno;
      return false;
    }
    if (ready == 0) continue;  // the deadline decides, above
    // If POLLOUT is set as well, the write goes ahead and reports the error itself.
    if ((one.revents & POLLERR) != 0 && (one.revents & POLLOUT) == 0) {
      error = EPIPE;
      return false;
    }
    return true;
  }
}

}  // namespace

int write_printer_output(int fd, std::string_view bytes, int stall_ms) {
  sigset_t pipe_only;
  sigset_t previous;
  sigemptyset(&pipe_only);
  sigaddset(&pipe_only, SIGPIPE);
  sigset_t pending;
  sigpending(&pending);
  // A SIGPIPE already pending before this call is not ours, so it must not be consumed below.
  const bool was_pending = sigismember(&pending, SIGPIPE) == 1;
  pthread_sigmask(SIG_BLOCK, &pipe_only, &previous);

  int result = 0;
  while (!bytes.empty()) {
    if (!wait_writable(fd, stall_ms, result)) break;
    // No more than a pipe takes at once once it says it takes data, so that
    // the write itself cannot block past the deadline.
    const std::size_t piece = std::min<std::size_t>(bytes.size(), PIPE_BUF);
    const ssize_t wrote = ::write(fd, bytes.data(), piece);
    if (wrote < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      result = errno;
      break;
    }
    bytes.remove_prefix(static_cast<std::size_t>(wrote));
  }
  if (result == EPIPE && !was_pending) {
    // Take the SIGPIPE this write raised before the mask is restored.
    const timespec no_wait{0, 0};
    while (sigtimedwait(&pipe_only, nullptr, &no_wait) < 0 && errno == EINTR) {
    }
  }
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  return result;
}

int printer_failure_code(int error) {
  if (error == ENXIO || error == EPIPE || error == ETIMEDOUT) return code::kDeviceIo;
  return failure_code_for_errno(error);
}

}  // namespace kartello
