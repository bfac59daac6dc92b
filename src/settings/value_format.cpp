/*
 * Narrows doubles to integers: NaN gives 0, and fractions drop toward zero.
 */
#include "settings/value_format.h"

#include <climits>
#include <cmath>

namespace kartello {

int saturate_int(double value) {
  if (std::isnan(value)) return 0;
  if (value >= INT_MAX) return INT_MAX;
  if (value <= INT_MIN) return INT_MIN;
  return static_cast<int>(value);
}

long saturate_long(double value) {
  if (std::isnan(value)) return 0;
  // With a 64-bit long, LONG_MAX rounds up to 2^63 as a double, so equality must saturate too.
  if (value >= static_cast<double>(LONG_MAX)) return LONG_MAX;
  if (value <= static_cast<double>(LONG_MIN)) return LONG_MIN;
  return static_cast<long>(value);
}

}  // namespace kartello
