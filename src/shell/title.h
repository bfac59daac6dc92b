#pragma once
// The program's title texts.

namespace kartello {

// The maker line ends the title row. The maker notice follows the version on
// the idle screen and is short enough to stay on that row even when the idle
// text starts at its rightmost column.
// The version, shown on the title row, the idle screen and the information
// screen, and printed by --version.
inline constexpr const char* kVersion = "Version 4.00";
inline constexpr const char* kMakerLine = "  Kartello for Linux";
inline constexpr const char* kMakerNotice = "for Linux";

}  // namespace kartello
