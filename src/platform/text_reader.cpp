#include "platform/text_reader.h"

#include <cmath>

#include "platform/number_format.h"

namespace kartello {

namespace {

constexpr char kEndOfFileMark = 26;

bool is_blank(char c) { return c == ' ' || c == '\t'; }
bool is_line_end(char c) { return c == '\r' || c == '\n'; }

// Consumes one line end at `pos`, if there is one: CR LF, CR or LF.
void skip_line_end(std::string_view data, std::size_t& pos) {
  if (pos < data.size() && data[pos] == '\r') {
    ++pos;
    if (pos < data.size() && data[pos] == '\n') ++pos;
  } else if (pos < data.size() && data[pos] == '\n') {
    ++pos;
  }
}

// Consumes what ends a field: one comma, or one line end.
void skip_field_end(std::string_view data, std::size_t& pos) {
  if (pos < data.size() && data[pos] == ',') {
    ++pos;
  } else {
    skip_line_end(data, pos);
  }
}

}  // namespace

std::size_t readable_length(std::string_view content) {
  if (content.size() < 2) return 0;
  if (content.back() == kEndOfFileMark) return content.size() - 1;
  return content.size();
}

std::string take_line(std::string_view data, std::size_t& pos) {
  const std::size_t start = pos;
  while (pos < data.size() && !is_line_end(data[pos])) ++pos;
  std::string line(data.substr(start, pos - start));
  skip_line_end(data, pos);
  return line;
}

std::string take_field(std::string_view data, std::size_t& pos) {
  while (pos < data.size() && is_blank(data[pos])) ++pos;
  std::string field;
  if (pos < data.size() && data[pos] == '"') {
    const std::size_t start = ++pos;
    while (pos < data.size() && data[pos] != '"' && !is_line_end(data[pos])) ++pos;
    field.assign(data.substr(start, pos - start));
    if (pos < data.size() && data[pos] == '"') ++pos;
    while (pos < data.size() && data[pos] != ',' && !is_line_end(data[pos])) ++pos;
  } else {
    const std::size_t start = pos;
    while (pos < data.size() && data[pos] != ',' && !is_line_end(data[pos])) ++pos;
    std::size_t end = pos;
    // Shift-JIS trail bytes are never blanks (0x40 and above), so trimming
    // byte by byte cannot split a full-width character.
    while (end > start && is_blank(data[end - 1])) --end;
    field.assign(data.substr(start, end - start));
  }
  skip_field_end(data, pos);
  return field;
}

double leading_number(std::string_view text) {
  const double value = parse_leading_number(text).value_or(0.0);
  // A number too large to hold would turn into nonsense as a page number or
  // a colour; like text, it reads as 0.
  return std::isfinite(value) ? value : 0.0;
}

}  // namespace kartello
