#pragma once
// The JIS kana layout of the PC-98 keyboard: what the letter, digit and
// symbol keys type while the kana lock is on. One table for the window and
// the terminal, so that a key types the same kana in both.

#include <cstdint>
#include <optional>
#include <string>

namespace kartello {

// Whether the kana lock of the keyboard is on.
enum class KanaLock { Off, On };

}  // namespace kartello

namespace kartello::kana {

// The half-width katakana byte (0xA1-0xDF) a key types under the kana lock,
// found by the character the same key types with the lock off on a JIS
// keyboard: lower-case letters and unshifted symbols give the plain kana,
// capitals and shifted symbols ("!" is shift 1, "{" shift [) the shifted ones.
// Both backends key it so, because the terminal only learns which character
// was typed. nullopt for characters no kana key types (the blank, controls,
// bytes above 0x7E).
std::optional<std::uint8_t> kana_for_typed(char typed);

// One typed Shift-JIS character as the kana lock makes it: its kana when the
// lock is on and the character has one, else itself.
std::string with_kana_lock(std::string sjis, KanaLock lock);

}  // namespace kartello::kana
