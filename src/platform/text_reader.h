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

// What ends a line in a file. A file that holds CR LF anywhere is a DOS file:
// only CR LF ends its lines, and a lone CR or LF is part of the row it stands
// in (another program put it there; it is kept and written back). A file
// without any CR LF was written by hand on a system that ends lines with LF,
// and LF ends its lines.
enum class LineEnds { CrLf, Lf };
LineEnds line_ends_of(std::string_view data);

// The DOS end-of-file mark, which may stand after a file's last line.
inline constexpr char kEndOfFileMark = 26;

// How many bytes of `content` are data: a file under 2 bytes counts as empty,
// and one kEndOfFileMark at the very end is not data.
std::size_t readable_length(std::string_view content);

// The next line without its line end (see LineEnds); a last line without a
// line end is a line too.
std::string take_line(std::string_view data, std::size_t& pos, LineEnds ends);

// The next field of a comma-separated line:
// - leading blanks (space, tab) are skipped, never a line end;
// - a field that starts with a double quote runs to the closing quote (or the
//   line end when there is none), and what follows the quote up to the next
//   comma or line end is dropped;
// - any other field runs to the next comma or line end, trailing blanks removed;
// - a comma ends the field and the next field starts right after it, on the
//   same line: "a," then a line end is two fields, "a" and "";
// - a line end (see LineEnds) ends the field and is consumed, so an empty line is one empty
//   field.
std::string take_field(std::string_view data, std::size_t& pos, LineEnds ends);

// The line that stores `value` in a file read field by field, so that
// take_field gives it back: a value with a comma or with a blank at either
// end is written in double quotes, unless it holds a double quote itself
// (no quoted field can); any other value is written byte for byte.
std::string field_value(std::string_view value);
// Whether take_field gives back exactly `value` from field_value(value).
// A value that begins with a double quote does not (the reader takes the
// quote as an opening one), nor one that holds a double quote and needs
// quotes; inputs that store fields refuse such values.
bool field_reads_back(std::string_view value);

// The number at the start of `text` (as parse_leading_number reads it: blanks
// skipped, a sign, digits, a decimal point, an exponent E or D). Text that
// does not start with a number, or a number too large to hold, reads as 0.
double leading_number(std::string_view text);

}  // namespace kartello
