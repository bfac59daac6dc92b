/*
 * Checks the drive text, maps its letter to a host directory and asks the host file system for
 * that directory's free bytes.
 */
#include "platform/drive_space.h"

#include <cerrno>
#include <string>

#include "platform/failure.h"

namespace kartello {

std::uint64_t drive_free_bytes(const DriveMap& drives, HostFs& fs, std::string_view drive,
                               int location) {
  if (drive.size() != 2 || drive[1] != ':' || !is_drive_letter(drive[0])) {
    fail(code::kNoSuchDrive, location, "no such drive " + std::string(drive));
  }
  // The map's keys are upper case, so "a:" finds the entry for 'A'.
  const auto mapped = drives.find(upper_ascii(drive[0]));
  if (mapped == drives.end())
    fail(code::kNoSuchDrive, location, "drive " + std::string(drive) + " is not mapped");
  std::uint64_t bytes = 0;
  if (const int error = fs.free_bytes(mapped->second, bytes)) {
    // A missing directory here means the drive itself, hence 62 and not the 53 that
    // failure_code_for_errno gives.
    if (error == ENOENT || error == ENOTDIR) {
      fail(code::kDriveNotReady, location,
           "drive " + std::string(drive) + " " + mapped->second + " is missing");
    }
    fail_errno(error, location, "free space of " + mapped->second);
  }
  return bytes;
}

}  // namespace kartello
