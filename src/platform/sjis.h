#pragma once
// Shift-JIS byte rules and conversions. All text inside the program is
// Shift-JIS (CP932) bytes held in std::string, exactly as in the files.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kartello::sjis {

// True for a byte that starts a two-byte character (0x81-0x9F, 0xE0-0xFC).
bool is_lead_byte(std::uint8_t byte);

// Length in bytes (1 or 2) of the character that starts at `pos`; a lead byte
// at the very end of the text counts as one byte.
std::size_t char_length(std::string_view text, std::size_t pos);

// The first `count` characters of `text` (fewer when it is shorter); a
// two-byte character is never split.
std::string first_chars(std::string_view text, std::size_t count);

// Number of characters (not bytes) in `text`.
std::size_t char_count(std::string_view text);

// `text` as the text screen shows it in `cols` columns (a two-byte
// character takes two): cut after the last whole character that fits, and
// control bytes (a lone CR or LF kept in a row) shown as blanks.
std::string clip_to_cols(std::string_view text, int cols);

// Shift-JIS two-byte character <-> JIS X 0208 code (row and cell + 0x20 each).
std::uint16_t to_jis(std::uint8_t lead, std::uint8_t trail);
std::string from_jis(std::uint16_t jis);

// CP932 <-> UTF-8. from_utf8 returns nullopt when a character has no
// Shift-JIS form, so input can be refused instead of stored as "?".
std::optional<std::string> from_utf8(std::string_view utf8);
std::string to_utf8(std::string_view sjis);

// A program literal written in UTF-8, converted once. Throws std::logic_error
// when the literal has no Shift-JIS form (a programming error).
std::string lit(std::string_view utf8);

// Appends the UTF-8 form of code point `cp`.
void append_utf8(std::string& out, char32_t cp);

// Unicode code point of one Shift-JIS character, or nullopt.
std::optional<char32_t> to_unicode(std::string_view sjis_char);

}  // namespace kartello::sjis
