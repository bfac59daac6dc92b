#pragma once
// The JIS kana layout of the PC-98 keyboard: what the letter, digit and
// symbol keys type while the kana lock is on. Shared by the window and the
// terminal, which learn of a key in different ways: the window knows which
// key was struck, the terminal only which character it typed.

#include <cstdint>
#include <optional>

namespace kartello {

// Whether the kana lock of the keyboard is on.
enum class KanaLock { Off, On };

}  // namespace kartello

namespace kartello::kana {

enum class Shift { Off, On };

// The half-width katakana byte (0xA1-0xDF) of the key that types `key` with
// neither shift nor kana lock on a PC-98 keyboard: 'a'-'z', '0'-'9' and
// - ^ \ @ [ ; : ] , . / _ (the last is the ro key). Shift gives the small
// kana and the brackets where the layout has them. nullopt for any other key.
std::optional<std::uint8_t> kana_for_key(char key, Shift shift);

// The same for a character typed with the kana lock off on a JIS keyboard:
// lower-case letters and unshifted symbols give the plain kana, capitals and
// shifted symbols ("!" is shift 1, "{" shift [) the shifted ones. nullopt for
// characters no kana key types (the blank, controls, bytes above 0x7E).
std::optional<std::uint8_t> kana_for_typed(char typed);

}  // namespace kartello::kana
