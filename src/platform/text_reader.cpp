#include "platform/text_reader.h"

#include <cmath>

#include "platform/number_format.h"

namespace kartello {

namespace {

bool is_blank(char c) { return c == ' ' || c == '\t'; }

// The length of the line end at `pos`: 2 for CR LF, 1 for LF in a file whose
// lines end at LF, 0 for no line end.
std::size_t line_end_at(std::string_view data, std::size_t pos, LineEnds ends) {
  if (pos >= data.size()) return 0;
  if (ends == LineEnds::Lf) return data[pos] == '\n' ? 1 : 0;
  return data[pos] == '\r' && pos + 1 < data.size() && data[pos + 1] == '\n' ? 2 : 0;
}

bool at_line_end(std::string_view data, std::size_t pos, LineEnds ends) {
  return line_end_at(data, pos, ends) > 0;
}

// Consumes what ends a field: one comma, or one line end.
void skip_field_end(std::string_view data, std::size_t& pos, LineEnds ends) {
  if (pos < data.size() && data[pos] == ',') {
    ++pos;
  } else {
    pos += line_end_at(data, pos, ends);
  }
}

}  // namespace

LineEnds line_ends_of(std::string_view data) {
  return data.find("\r\n") != std::string_view::npos || data.find('\n') == std::string_view::npos
             ? LineEnds::CrLf
             : LineEnds::Lf;
}

std::size_t readable_length(std::string_view content) {
  if (content.size() < 2) return 0;
  if (content.back() == kEndOfFileMark) return content.size() - 1;
  return content.size();
}

std::string take_line(std::string_view data, std::size_t& pos, LineEnds ends) {
  const std::size_t start = pos;
  const std::size_t end = ends == LineEnds::Lf ? data.find('\n', pos) : data.find("\r\n", pos);
  pos = end == std::string_view::npos ? data.size() : end;
  std::string line(data.substr(start, pos - start));
  pos += line_end_at(data, pos, ends);
  return line;
}

std::string take_field(std::string_view data, std::size_t& pos, LineEnds ends) {
  while (pos < data.size() && is_blank(data[pos])) ++pos;
  std::string field;
  if (pos < data.size() && data[pos] == '"') {
    const std::size_t start = ++pos;
    while (pos < data.size() && data[pos] != '"' && !at_line_end(data, pos, ends)) ++pos;
    field.assign(data.substr(start, pos - start));
    if (pos < data.size() && data[pos] == '"') ++pos;
    while (pos < data.size() && data[pos] != ',' && !at_line_end(data, pos, ends)) ++pos;
  } else {
    const std::size_t start = pos;
    while (pos < data.size() && data[pos] != ',' && !at_line_end(data, pos, ends)) ++pos;
    std::size_t end = pos;
    // Shift-JIS trail bytes are never blanks (0x40 and above), so trimming
    // byte by byte cannot split a full-width character.
    while (end > start && is_blank(data[end - 1])) --end;
    field.assign(data.substr(start, end - start));
  }
  skip_field_end(data, pos, ends);
  return field;
}

std::string field_value(std::string_view value) {
  const bool outer_blank = !value.empty() && (is_blank(value.front()) || is_blank(value.back()));
  const bool needs_quotes = outer_blank || value.find(',') != std::string_view::npos;
  if (!needs_quotes || value.find('"') != std::string_view::npos) return std::string(value);
  return "\"" + std::string(value) + "\"";
}

bool field_reads_back(std::string_view value) {
  const std::string line = field_value(value) + "\r\n";
  std::size_t pos = 0;
  return take_field(line, pos, LineEnds::CrLf) == value && pos == line.size();
}

double leading_number(std::string_view text) {
  const double value = parse_leading_number(text).value_or(0.0);
  // A number too large to hold would turn into nonsense as a page number or
  // a colour; like text, it reads as 0.
  return std::isfinite(value) ? value : 0.0;
}

}  // namespace kartello
