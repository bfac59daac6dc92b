#pragma once
// Which deck a subcommand works on: --data DIR, or the data path of the
// settings file in the working directory.

#include <optional>
#include <string>
#include <vector>

#include "platform/dos_files.h"

namespace kartello {

struct DeckChoice {
  std::optional<std::string> data;  // --data DIR
};

struct DeckLocation {
  DriveMap drives;
  std::string DD;  // the data path prefix, as "A:\CARDS\"
  // The ten values of the settings file; empty under --data when the
  // working directory has none.
  std::vector<std::string> settings;
};

// --data names the directory itself; otherwise the data path of the settings
// file in the working directory, resolved through the drive map as the
// program resolves it. Throws std::runtime_error with a message for the user.
DeckLocation find_deck(const DriveMap& drives, const DeckChoice& choice);

// The picture prefix GLD of the settings file in the working directory (its
// tenth value), "\\" when there is none, as the program starts without one.
// Throws std::runtime_error for a settings file that cannot be read or
// holds fewer than ten values.
std::string picture_prefix(const DriveMap& drives);

}  // namespace kartello
