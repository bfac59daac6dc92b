#pragma once
// The information screen: the settings, the free space of the data drive,
// the page counters and the system's version and whereabouts; any key shows
// the main menu.

#include <cstdint>
#include <string>

#include "shell/app.h"

namespace kartello {

Screen INFO(App& app);

// A byte count in display form with every digit: one blank, the digits, one
// blank (the general number form would round a disk's size).
std::string byte_count_text(std::uint64_t bytes);

}  // namespace kartello
