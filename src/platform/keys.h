#pragma once
// The characters the console's poll returns for the keys that type no
// letter, as the screens compare keys with them.

#include <string_view>

namespace kartello {

inline constexpr std::string_view kReturn = "\r";
inline constexpr std::string_view kEsc = "\x1b";
inline constexpr std::string_view kRight = "\x1c";
inline constexpr std::string_view kLeft = "\x1d";
inline constexpr std::string_view kUp = "\x1e";
inline constexpr std::string_view kDown = "\x1f";
// The yen key types the byte 0x5C, which the screen shows as the yen sign.
inline constexpr std::string_view kYen = "\\";

}  // namespace kartello
