#pragma once
// The settings file NOVASYS.DEF in the working directory: ten values.

#include <string>
#include <string_view>

#include "shell/app.h"

namespace kartello {

// The data path the save builds from the drive and the directory: the
// directory alone when there is no drive, else the drive, a colon and it.
std::string data_path(std::string_view DR, std::string_view DI);

// Reads the ten settings; returns to start-up.
void DEF_READ(App& app);
// The save step after a confirmed change: two wait messages, builds DD, then
// DEF_WRITE.
Screen DEF_MAKE(App& app);
// Writes the ten settings, then the item-label load.
Screen DEF_WRITE(App& app);
// The reset values of every settings field (DD is built by DEF_MAKE).
void apply_reset_settings(State& st);

}  // namespace kartello
