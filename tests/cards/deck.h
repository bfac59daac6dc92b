#pragma once
// Small decks for the card command tests: page files with chosen rows.

#include <map>
#include <string>
#include <string_view>

#include "platform/sjis.h"

namespace kartello::testing {

// A saved page: 22 lines, row t from `rows` (UTF-8, converted) or empty.
inline std::string page_with(const std::map<int, std::string>& rows) {
  std::string bytes;
  for (int t = 1; t <= 22; ++t) {
    const auto row = rows.find(t);
    bytes += (row == rows.end() ? std::string() : sjis::lit(row->second)) + "\r\n";
  }
  return bytes;
}

// The text of card row `t` as the card screen shows it (row 16 columns in).
inline std::string shown_row(const std::string& utf8_text) {
  return std::string(16, ' ') + utf8_text;
}

// "PAGE = n" from row 2 of the card screen, without the indicators beside it.
inline std::string page_shown(const std::string& row2) { return row2.substr(0, row2.find("  ")); }

// `piece` `times` times over.
inline std::string repeat(std::string_view piece, int times) {
  std::string text;
  for (int n = 0; n < times; ++n) text += piece;
  return text;
}

// The page file's name for page `page`.
inline std::string page_name(long page, const char* extension = ".B98") {
  std::string digits = std::to_string(page);
  return std::string(8 - digits.size(), '0') + digits + extension;
}

}  // namespace kartello::testing
