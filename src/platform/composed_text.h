#pragma once
// Typed and pasted Unicode text composed to NFC before it is converted to
// Shift-JIS: some systems send か followed by the combining voiced mark
// U+3099, which has no Shift-JIS form of its own, where Shift-JIS has が.

#include <cstddef>
#include <string>
#include <string_view>

namespace kartello {

// `utf8` in Normalization Form C; invalid UTF-8 is returned unchanged.
std::string compose_nfc(std::string_view utf8);

// The bytes of the complete combining characters (canonical combining class
// above 0, such as U+3099) at the front of `utf8`; 0 when none.
std::size_t combining_marks_length(std::string_view utf8);

}  // namespace kartello
