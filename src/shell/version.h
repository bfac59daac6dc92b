#pragma once
// The program's version, shown by the menus, the idle screen and --version.

namespace kartello {

inline constexpr const char* kVersionText = "Version 4.00";

}  // namespace kartello
