#pragma once
// How text and number values are kept in the program's small text files.

#include <string>
#include <string_view>

namespace kartello {

// A text value as one line: unchanged, unless it holds a comma, which would
// split it into two values when read back; then it is written in double
// quotes, which the field reader takes as one value.
std::string text_value(std::string_view text);

// A number read from a file as an int, saturated at the int range so that a
// damaged file cannot overflow it.
int saturate_int(double value);
long saturate_long(double value);

}  // namespace kartello
