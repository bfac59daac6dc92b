/*
 * Draws a card on one shared grid: frames are ruled in pixels at 16-pixel steps, and captions and
 * rows are printed in the text cells between them.
 */
#include "cards/card_layout.h"

#include "platform/sjis.h"

namespace kartello {

namespace {

// Frame lines rule screen rows 3 to 22: their upper edges from y = 48 to the
// lower edge of row 22 at y = 368.
constexpr int kFrameTopPx = 48;
constexpr int kFrameBottomPx = 368;
constexpr int kCaptionRightPx = 127;

}  // namespace

std::string cell_text(std::string_view text, int cols) { return sjis::clip_to_cols(text, cols); }

void draw_card_frames(Console& con, int wc1, int wc2) {
  // The bound is inclusive, so (368 - 48) / 16 + 1 = 21 lines close row 22 from below too.
  for (int y = kFrameTopPx; y <= kFrameBottomPx; y += kRowHeightPx) {
    con.line(kRowLeftPx, y, kRightPx, y, wc1);
  }
  for (int y = kFrameTopPx; y <= kFrameBottomPx; y += kRowHeightPx) {
    con.line(0, y, kCaptionRightPx, y, wc2);
  }
  con.set_colour(7);
  con.line(kCaptionRightPx, kFrameTopPx, kCaptionRightPx, kFrameBottomPx - 1, wc2);
}

// Caption 1 lands on screen row 3, whose top edge is 3 * 16 = 48, the first frame line.
void show_caption(Console& con, int t, std::string_view caption) {
  con.set_colour(7);
  con.locate(0, t + 2);
  con.print_blanks(kCaptionCols);
  con.locate(0, t + 2);
  con.print({cell_text(caption, kCaptionCols)}, LineEnd::Stay);
}

// The sample page also passes t = 21, which prints on screen row 23, below the last frame line.
void show_card_row(Console& con, int t, std::string_view row, int colour) {
  con.set_colour(colour);
  con.locate(kRowCol, t + 2);
  con.print_blanks(kRowCols);
  con.locate(kRowCol, t + 2);
  con.print({cell_text(row, kRowCols)}, LineEnd::Stay);
  con.set_colour(7);
}

}  // namespace kartello
