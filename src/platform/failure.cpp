/*
 * Sorts host errnos into failure codes and throws Failure with the code in its text.
 */
#include "platform/failure.h"

#include <cerrno>

namespace kartello {

int failure_code_for_errno(int error) {
  switch (error) {
    case ENOENT:
    case ENOTDIR:
      return code::kFileNotFound;
    case EACCES:
    case EPERM:
    case EROFS:
      return code::kWriteProtected;
    case ENOSPC:
    case EDQUOT:
      return code::kDiskFull;
    case ENAMETOOLONG:
      return code::kBadFileName;
    default:
      return code::kDiskIo;
  }
}

void fail(int code, int location, const std::string& what) {
  // With "x" and 53 the message reads "x (failure 53)".
  throw Failure(code, location, what + " (failure " + std::to_string(code) + ")");
}

}  // namespace kartello
