#pragma once
// Numbers in display form: a blank (or "-"), the digits, one blank. Used on
// screen, on the printer and in files.

#include <optional>
#include <string>
#include <string_view>

namespace kartello {

// 12 -> " 12 ", -5 -> "-5 ", 0.5 -> " .5 " (fractions print without a
// leading zero, up to seven significant digits).
std::string display_number(double value);

// The display form with every digit of `value`: no exponent and no rounding
// to seven digits, the fewest digits that read back as `value` (1234567890
// -> " 1234567890 ", 2.0000001 -> " 2.0000001 ", -0.25 -> "-.25 "). Not a
// finite number: " 0 ".
std::string display_number_exact(double value);

// Reads a number from the start of `text`: leading blanks are skipped and the
// number ends at the first character that cannot continue it. nullopt when no
// digit starts it. A number too large for a double reads as infinity, one too
// small as 0.
std::optional<double> parse_leading_number(std::string_view text);

// The whole of `text` read as one number, blanks around it allowed; nullopt
// when anything else is left over or no digit is found ("12abc", "", "-").
std::optional<double> parse_number(std::string_view text);

}  // namespace kartello
