#pragma once
// The lines of a printout and the rules of its sheets, as plain functions:
// the print run sends these lines to the printer and the screen alike.

#include <string>
#include <string_view>

namespace kartello {

// Bytes of the caption column of a printed row.
inline constexpr std::size_t kPrintedCaptionBytes = 16;

// The line under every printed card: 79 hyphens.
std::string separator_line();

// "Page =" and the page number in display form ("Page = 12 ").
std::string page_number_line(double page);

// The caption padded with blanks or cut to 16 bytes (a two-byte character
// that would be split is left out and its place padded), then "：" and the
// row, all in Shift-JIS.
std::string printed_row(std::string_view caption, std::string_view row);

// A number as the range confirmation shows it: its display form without the
// trailing blank, every character turned full-width (5 gives a full-width
// blank and a full-width 5), in Shift-JIS.
std::string full_width_number(double value);

// The sheet is full when the lines on it (TA) exceed the lines per sheet
// (AP): the next printed row goes on a new sheet. A sheet without a line is
// never full, whatever AP says, so no sheet is ever left blank.
bool sheet_is_full(double TA, double AP);

// After a card: a new sheet when the next full card would not fit, or when
// every card has a sheet of its own ("Page on").
bool feed_after_card(double TA, double AP, std::string_view KP);

}  // namespace kartello
