#pragma once
// How text and number values are kept in the program's small text files.

#include <string>
#include <string_view>

namespace kartello {

// A number read from a file as an int, saturated at the int range so that a
// damaged file cannot overflow it.
int saturate_int(double value);
long saturate_long(double value);

}  // namespace kartello
