#pragma once
// The free space of a DOS drive.

#include <cstdint>
#include <string_view>

#include "platform/dos_names.h"
#include "platform/host_fs.h"

namespace kartello {

// Free bytes of the drive named by a letter and a colon ("A:"); any other
// text, or a drive that is not mapped, fails with 70, a drive whose
// directory is gone with 62.
std::uint64_t drive_free_bytes(const DriveMap& drives, HostFs& fs, std::string_view drive,
                               int location);

}  // namespace kartello
