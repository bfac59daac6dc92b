#include "cards/card_indicators.h"

#include <array>
#include <cmath>
#include <limits>

#include "platform/number_format.h"
#include "platform/sjis.h"

namespace kartello {

namespace {

bool is_one_of(std::string_view word, const std::array<std::string_view, 3>& spellings) {
  for (std::string_view spelling : spellings) {
    if (word == spelling) return true;
  }
  return false;
}

// The link word and its blank, written by the link dialog in front of the
// target page.
constexpr std::size_t kLinkPrefixChars = 5;

}  // namespace

PictureKind picture_kind(std::string_view row21) {
  const std::string word = sjis::first_chars(row21, 5);
  if (is_one_of(word, {"gload", "GLOAD", "Gload"})) return PictureKind::Single;
  if (is_one_of(word, {"gfile", "GFILE", "Gfile"})) return PictureKind::List;
  return PictureKind::None;
}

bool is_link_row(std::string_view row22) {
  return is_one_of(sjis::first_chars(row22, 4), {"LINK", "link", "Link"});
}

std::optional<double> link_target(std::string_view row22) {
  if (sjis::char_count(row22) <= kLinkPrefixChars) return std::nullopt;
  const std::size_t prefix_bytes = sjis::first_chars(row22, kLinkPrefixChars).size();
  const std::optional<double> number = parse_leading_number(row22.substr(prefix_bytes));
  if (!number || std::isnan(*number)) return 0.0;
  // Too large for a double: held at the largest, which names no page either.
  constexpr double kLargest = std::numeric_limits<double>::max();
  return std::fmax(-kLargest, std::fmin(kLargest, *number));
}

}  // namespace kartello
