#pragma once
// Deck text in UTF-8 for exports and imports, without loss. Shift-JIS
// becomes UTF-8 by the CP932 table of the screen. A byte that starts no
// character of that table (a lone lead byte, 0x80, 0xA0, 0xFD-0xFF, a lead
// byte whose pair is unassigned or has a second code for the same character)
// becomes the private-use character U+F700 plus the byte (0x80 is U+F780,
// 0xFF is U+F7FF). No Shift-JIS character converts to that range, so the
// import turns each such character back into its byte, and export then
// import gives back every byte.

#include <cstddef>
#include <string>
#include <string_view>

namespace kartello {

inline constexpr char32_t kByteEscapeBase = 0xF700;

// The UTF-8 form of Shift-JIS `sjis`, escapes included.
std::string deck_utf8(std::string_view sjis);

// The Shift-JIS form of UTF-8 `utf8` into `out`. On a fault returns false
// and puts into `fault` what is wrong: the text is not valid UTF-8, or which
// character has no Shift-JIS form.
bool deck_sjis(std::string_view utf8, std::string& out, std::string& fault);

// Whether `utf8` is well-formed UTF-8 (no surrogates, no overlong forms).
bool valid_utf8(std::string_view utf8);

}  // namespace kartello
