/*
 * Cuts the picture name out of a command row by byte positions and character lengths.
 * single_picture_name skips the command word and one separating character, trims blanks, then
 * removes either an enclosing pair or one closing mark. The helpers walk the text from its start,
 * because in Shift-JIS only that tells a second byte from a character of its own.
 */
#include "pictures/picture_name.h"

#include <array>
#include <utility>

#include "platform/sjis.h"

namespace kartello {

namespace {

constexpr std::size_t kCommandWordBytes = 5;  // "gload" in one of its spellings

bool is_blank(char c) { return c == ' ' || c == '\t'; }

// Where the last character of `text` starts.
std::size_t last_char_start(std::string_view text) {
  std::size_t pos = 0;
  std::size_t last = 0;
  while (pos < text.size()) {
    last = pos;
    pos += sjis::char_length(text, pos);
  }
  return last;
}

// Where `text` ends without its trailing blanks, a blank that is the second
// byte of a two-byte character kept.
std::size_t end_without_blanks(std::string_view text) {
  std::size_t end = 0;
  for (std::size_t pos = 0; pos < text.size();) {
    const std::size_t length = sjis::char_length(text, pos);
    pos += length;
    if (length > 1 || !is_blank(text[pos - 1])) end = pos;
  }
  return end;
}

}  // namespace

std::optional<std::string> single_picture_name(std::string_view row21) {
  if (row21.size() <= kCommandWordBytes) return std::nullopt;
  // The separator is skipped by its own length, so a two-byte one goes whole; the clamp below
  // covers a start past the end of the row.
  std::size_t start = kCommandWordBytes + sjis::char_length(row21, kCommandWordBytes);
  std::string_view name = row21.substr(std::min(start, row21.size()));
  while (!name.empty() && is_blank(name.front())) name.remove_prefix(1);
  name = name.substr(0, end_without_blanks(name));
  if (name.empty()) return std::nullopt;

  const std::size_t last = last_char_start(name);
  // The second byte of a Shift-JIS character may equal ']', so the marks below are compared only
  // when the last character is a single byte.
  const bool last_is_single = last + 1 == name.size();
  if (last_is_single && last > 0) {
    static constexpr std::array<std::pair<char, char>, 5> kPairs{
        {{'"', '"'}, {'\'', '\''}, {'(', ')'}, {'[', ']'}, {'<', '>'}}};
    for (const auto& [open, close] : kPairs) {
      if (name.front() == open && name.back() == close) {
        name = name.substr(1, name.size() - 2);
        if (name.empty()) return std::nullopt;
        return std::string(name);
      }
    }
  }
  if (last_is_single && std::string_view("\"')]>.,;").find(name.back()) != std::string_view::npos) {
    name.remove_suffix(1);
  }
  if (name.empty()) return std::nullopt;
  return std::string(name);
}

}  // namespace kartello
