#pragma once
// The reading rules of the DOS file services as plain functions over a
// file's bytes, so that they can be tested and fuzzed without a disk.
//
// `data` is the readable part of a file (see readable_length) and `pos` the
// read position in it; each function moves `pos` past what it consumed.
// Callers check `pos < data.size()` first: at the end there is nothing to read.

#include <cstddef>
#include <string>
#include <string_view>

namespace kartello {

// How many bytes of `content` are data: a file under 2 bytes counts as empty,
// and one byte 26 (the DOS end-of-file mark) at the very end is not data.
std::size_t readable_length(std::string_view content);

// The next line without its line end. A line ends at CR LF, a lone CR or a
// lone LF; a last line without a line end is a line too.
std::string take_line(std::string_view data, std::size_t& pos);

// The next field of a comma-separated line:
// - leading blanks (space, tab) are skipped, never a line end;
// - a field that starts with a double quote runs to the closing quote (or the
//   line end when there is none), and what follows the quote up to the next
//   comma or line end is dropped;
// - any other field runs to the next comma or line end, trailing blanks removed;
// - a comma ends the field and the next field starts right after it, on the
//   same line: "a," then a line end is two fields, "a" and "";
// - a line end ends the field and is consumed, so an empty line is one empty
//   field.
std::string take_field(std::string_view data, std::size_t& pos);

// The number at the start of `text` (as parse_leading_number reads it: blanks
// skipped, a sign, digits, a decimal point, an exponent E or D). Text that
// does not start with a number, or a number too large to hold, reads as 0.
double leading_number(std::string_view text);

}  // namespace kartello
