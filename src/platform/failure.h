#pragma once
// The one exception type of a failing file, printer, drive or internal step.
// Only the runner catches it and hands it to the error route.

#include <stdexcept>
#include <string>

namespace kartello {

namespace code {
inline constexpr int kFileNotFound = 53;
inline constexpr int kFileAlreadyOpen = 54;
inline constexpr int kInputPastEnd = 55;
inline constexpr int kBadFileName = 56;
// A device (the printer command) that cannot be started or does not take
// its job.
inline constexpr int kDeviceIo = 57;
inline constexpr int kWriteProtected = 61;
inline constexpr int kDriveNotReady = 62;
inline constexpr int kDiskIo = 64;
inline constexpr int kRenameExists = 65;
inline constexpr int kDiskFull = 68;
inline constexpr int kNoSuchDrive = 70;
// Internal failures that are not file failures.
inline constexpr int kBadFileNumber = 52;
inline constexpr int kLineTooLong = 23;
inline constexpr int kIllegalFunction = 5;
}  // namespace code

class Failure : public std::runtime_error {
 public:
  Failure(int code, int location, const std::string& what = {})
      : std::runtime_error(what.empty() ? "failure " + std::to_string(code) : what),
        code_(code),
        location_(location) {}
  int code() const { return code_; }
  int location() const { return location_; }

 private:
  int code_;
  int location_;
};

// The failure code of a host errno: a missing file or directory 53, refused
// access or a read-only disk 61, a full disk 68, a name the host cannot take
// 56, any other input or output failure 64.
int failure_code_for_errno(int error);

// Throws Failure(code, location) with `what` and the code as its message.
[[noreturn]] void fail(int code, int location, const std::string& what);

}  // namespace kartello
