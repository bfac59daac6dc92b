#pragma once
// The console reduced to 80x25 terminal cells: the text layer as UTF-8 in its
// colours, the graphics layer as cell backgrounds with frame lines drawn as
// line characters, glyphs put on the graphics layer as characters, and full-
// screen pictures as half blocks. Pure, so it is tested without a terminal.

#include <array>
#include <string>

#include "platform/console.h"

namespace kartello {

struct TerminalCell {
  std::string utf8 = " ";  // what the cell shows; "" for the right half of a wide one
  int fg = 7;              // colour 0-7 after the palette
  int bg = 0;
  bool reversed = false;   // the function-key label row
  bool underline = false;  // a rule along the cell's bottom edge
  bool operator==(const TerminalCell&) const = default;
};

using TerminalView = std::array<TerminalCell, Console::kCols * Console::kRows>;

// How the terminal draws the East Asian characters of ambiguous width (box
// lines, ○, ‾, Greek): in one cell as most terminals do, or in two, as
// `xterm -cjk_width`, many Japanese set-ups and EUC-JP or Shift_JIS
// terminals do. When Wide, what the view adds itself (frame lines, corners,
// the overline, the half blocks of pictures) is drawn in ASCII, so that
// every row still fits in 80 cells.
enum class AmbiguousWidth { Narrow, Wide };

TerminalView reduce_to_terminal(const Console& console,
                                AmbiguousWidth ambiguous = AmbiguousWidth::Narrow);

// The kana lock's mark takes the four columns from kKanaMarkCol at the right
// end of a row: of the rows `first` to `last`, the lowest where those cells
// show no text and no glyph (frame lines and coloured areas may go under it;
// on the label row it lies beyond the last label), so that it never covers
// what a screen says. When no row has room, `last`: the lock's state matters
// more than four cells of text.
inline constexpr int kKanaMarkCol = Console::kCols - 4;
int kana_mark_row(const Console& console, const TerminalView& view, int first, int last);

// The character a Shift-JIS byte shows as on its own, in UTF-8: ASCII with
// 0x5C as the yen sign and 0x7E as the overline, the half-width katakana,
// and a blank for control and unused bytes.
std::string half_width_utf8(std::uint8_t byte);

}  // namespace kartello
