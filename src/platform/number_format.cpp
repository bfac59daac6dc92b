#include "platform/number_format.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <system_error>

namespace kartello {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

std::string display_number(double value) {
  if (value == 0 || std::isnan(value)) return " 0 ";
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%.7G", std::fabs(value));
  std::string digits(buffer);
  // Fractions show without their leading zero, as the machine printed them.
  if (digits.size() > 1 && digits[0] == '0' && digits[1] == '.') digits.erase(0, 1);
  return (value < 0 ? "-" : " ") + digits + " ";
}

std::string display_number_exact(double value) {
  if (value == 0 || !std::isfinite(value)) return " 0 ";
  // The largest double has 309 digits before the point; the smallest
  // fraction needs 1074 after it.
  char buffer[1100];
  auto [end, error] =
      std::to_chars(buffer, buffer + sizeof buffer, std::fabs(value), std::chars_format::fixed);
  if (error != std::errc()) return display_number(value);
  std::string digits(buffer, end);
  if (digits.size() > 1 && digits[0] == '0' && digits[1] == '.') digits.erase(0, 1);
  return (value < 0 ? "-" : " ") + digits + " ";
}

namespace {

// Reads a number from the start of `text` and reports in `consumed` how many
// bytes it took, leading blanks included.
std::optional<double> scan_number(std::string_view text, std::size_t& consumed) {
  std::size_t pos = 0;
  while (pos < text.size() && text[pos] == ' ') ++pos;
  bool negative = false;
  if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
    negative = text[pos] == '-';
    ++pos;
  }
  std::string number;
  bool any_digit = false;
  // The first significant digit stands for a power of ten below
  // 10^magnitude; with the exponent it tells a number too large for a double
  // from one too small.
  long magnitude = 0;
  bool significant = false;
  while (pos < text.size() && is_digit(text[pos])) {
    significant = significant || text[pos] != '0';
    if (significant) ++magnitude;
    number += text[pos++];
    any_digit = true;
  }
  if (pos < text.size() && text[pos] == '.') {
    number += text[pos++];
    while (pos < text.size() && is_digit(text[pos])) {
      if (!significant && text[pos] == '0') --magnitude;
      significant = significant || text[pos] != '0';
      number += text[pos++];
      any_digit = true;
    }
  }
  if (!any_digit) return std::nullopt;
  // An exponent counts only when digits follow it; "12E" is 12 and then "E".
  long exponent_value = 0;
  if (pos < text.size() &&
      (text[pos] == 'E' || text[pos] == 'e' || text[pos] == 'D' || text[pos] == 'd')) {
    std::size_t exp = pos + 1;
    std::string exponent = "e";
    bool negative_exponent = false;
    if (exp < text.size() && (text[exp] == '+' || text[exp] == '-')) {
      negative_exponent = text[exp] == '-';
      exponent += text[exp++];
    }
    if (exp < text.size() && is_digit(text[exp])) {
      while (exp < text.size() && is_digit(text[exp])) {
        // Far beyond any double's range; the cap keeps the sum in range.
        exponent_value = std::min(exponent_value * 10 + (text[exp] - '0'), 1000000L);
        exponent += text[exp++];
      }
      if (negative_exponent) exponent_value = -exponent_value;
      number += exponent;
      pos = exp;
    }
  }
  // from_chars wants a digit before the point.
  if (number[0] == '.') number.insert(0, "0");
  double value = 0;
  auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), value);
  (void)end;
  if (error == std::errc::result_out_of_range) {
    value = magnitude + exponent_value > 0 ? HUGE_VAL : 0.0;
  } else if (error != std::errc()) {
    return std::nullopt;
  }
  consumed = pos;
  return negative ? -value : value;
}

}  // namespace

std::optional<double> parse_leading_number(std::string_view text) {
  std::size_t consumed = 0;
  return scan_number(text, consumed);
}

std::optional<double> parse_number(std::string_view text) {
  std::size_t consumed = 0;
  std::optional<double> value = scan_number(text, consumed);
  if (!value) return std::nullopt;
  while (consumed < text.size() && text[consumed] == ' ') ++consumed;
  if (consumed != text.size()) return std::nullopt;
  return value;
}

}  // namespace kartello
