#pragma once
// The program's title texts.

namespace kartello {

inline constexpr const char* kMakerLine = "  Kartello for Linux";
inline constexpr const char* kMakerNotice = "Kartello developers";

}  // namespace kartello
