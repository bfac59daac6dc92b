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

}  // namespace kartello
