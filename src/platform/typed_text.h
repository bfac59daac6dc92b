#pragma once
// Text that arrives from a backend as UTF-8, typed or pasted, as Shift-JIS:
// composed to NFC first, the yen sign and the overline as 0x5C and 0x7E (as
// they are shown), and a character without a Shift-JIS form refused, never
// stored as "?". One conversion for the window and the terminal.

#include <string>
#include <string_view>
#include <vector>

#include "platform/input_event.h"
#include "platform/kana_layout.h"

namespace kartello {

// One character typed as text, or one refused for having no Shift-JIS form.
struct TypedChar {
  enum class Kind { Char, Refused } kind = Kind::Char;
  std::string sjis;
  bool operator==(const TypedChar&) const = default;
};

// The characters of typed text (perhaps several from an input method) as
// Shift-JIS characters; control characters are dropped. Under the kana lock
// an ASCII character types its key's kana.
std::vector<TypedChar> typed_chars(std::string_view utf8, KanaLock lock = KanaLock::Off);

// Pasted text as the console's paste event: its line breaks (CR and LF) kept
// for the console to cut the first line at, other control characters and
// bytes that are no UTF-8 dropped, the refused characters counted. A paste
// is text as it stands: the kana lock never applies.
InputEvent pasted_text(std::string_view utf8);

}  // namespace kartello
