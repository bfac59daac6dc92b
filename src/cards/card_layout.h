#pragma once
// The card layout shared by every screen that shows a page: the frames, the
// captions in their 16 columns and the rows in their 64 columns. Text read
// from a file may be longer than its cell; it is clipped on screen (never
// wrapped, which would scroll the window and put rows beside the wrong
// captions) and stays whole in memory.

#include <string>
#include <string_view>

#include "platform/console.h"

namespace kartello {

inline constexpr int kCaptionCols = 16;
inline constexpr int kRowCol = 16;
inline constexpr int kRowCols = 64;
// The screen rows of the 20 card rows, where the row bar moves.
inline constexpr int kFirstBarRow = 3;
inline constexpr int kLastBarRow = 22;
// In pixels: a text row's height, the left edge of the row cells and the
// right edge of the screen.
inline constexpr int kRowHeightPx = 16;
inline constexpr int kRowLeftPx = 128;
inline constexpr int kRightPx = 639;

// `text` as shown in a cell of `cols` columns: cut at the last whole
// character that fits, control bytes (a lone CR or LF kept in a row) shown as
// blanks.
std::string cell_text(std::string_view text, int cols);

// The 21 data frame lines in `wc1`, the 21 item frame lines and the dividing
// line in `wc2`; leaves text colour 7 set.
void draw_card_frames(Console& con, int wc1, int wc2);

// Caption `t` (1-20) at (0, t + 2) in colour 7: the 16 columns of its cell
// blanked, so that no tail of a longer caption stays, then the caption
// clipped to them.
void show_caption(Console& con, int t, std::string_view caption);

// Row `t` (1-20) at (16, t + 2): the 64 columns of its cell blanked in
// `colour`, then the row clipped to them in `colour`. Leaves colour 7 set.
void show_card_row(Console& con, int t, std::string_view row, int colour = 7);

}  // namespace kartello
