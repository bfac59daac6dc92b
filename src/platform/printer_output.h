#pragma once
// Writing a printer output (the printer file, the PDF, a command's pipe) so
// that it never hangs the program: a FIFO or a device is opened without
// waiting for a reader, and a write that makes no progress for a while
// counts as a printer that has gone away.

#include <string>
#include <string_view>

namespace kartello {

// How long a write may make no progress before it fails.
inline constexpr int kPrinterStallMs = 30'000;

// Opens `path` for writing with `flags` (O_CREAT, O_APPEND, ...) added to
// O_WRONLY. The open itself never waits: a FIFO that no one reads gives
// ENXIO at once. Once open, the file blocks again as any other. Returns 0
// and sets `fd`, or the errno.
int open_printer_output(const std::string& path, int flags, int& fd);

// Writes all of `bytes` to `fd` with SIGPIPE held back, so that a reader
// that has gone yields EPIPE instead of ending the program. A write that
// makes no progress for `stall_ms` gives ETIMEDOUT. Returns 0 or the errno.
int write_printer_output(int fd, std::string_view bytes, int stall_ms = kPrinterStallMs);

// The failure code of a printer output's errno: a reader or device that is
// not there or stops taking data (ENXIO, EPIPE, ETIMEDOUT) is 57, as a
// printer that is not ready; any other as a file's.
int printer_failure_code(int error);

}  // namespace kartello
