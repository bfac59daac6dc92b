#include "platform/terminal/terminal_view.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>

#include "platform/headless/headless_backend.h"
#include "platform/sjis.h"
#include "support/program.h"

namespace kartello {
namespace {

class TerminalViewTest : public ::testing::Test {
 protected:
  HeadlessBackend backend{{}};
  Console con{backend, testing::test_font()};
  const TerminalCell& at(const TerminalView& view, int col, int row) {
    return view[row * Console::kCols + col];
  }
};

TEST_F(TerminalViewTest, TextKeepsItsColoursAndWidths) {
  con.locate(2, 3);
  con.set_colour(6);
  con.print({sjis::lit("A\\~ｱ漢")});
  const TerminalView view = reduce_to_terminal(con);
  EXPECT_EQ(at(view, 2, 3).utf8, "A");
  EXPECT_EQ(at(view, 2, 3).fg, 6);
  EXPECT_EQ(at(view, 3, 3).utf8, "¥");
  EXPECT_EQ(at(view, 4, 3).utf8, "‾");
  EXPECT_EQ(at(view, 5, 3).utf8, "ｱ");
  EXPECT_EQ(at(view, 6, 3).utf8, "漢");
  EXPECT_EQ(at(view, 7, 3).utf8, "");  // its right half
}

TEST_F(TerminalViewTest, AnOrphanedHalfOfAFullWidthCharacterIsABlank) {
  con.locate(24, 5);
  con.print({sjis::lit("プログラム")});
  con.locate(25, 5);
  con.print({sjis::lit("【")}, LineEnd::Stay);
  const TerminalView view = reduce_to_terminal(con);
  const char* expected[] = {" ", "【", "", " ", "グ", "", "ラ", ""};
  for (int i = 0; i < 8; ++i) EXPECT_EQ(at(view, 24 + i, 5).utf8, expected[i]) << 24 + i;
}

// For a terminal that draws ambiguous-width characters wide, the view draws
// what it adds in ASCII: every one-cell character is then narrow in any
// terminal, every other one stands in two cells, and each row fits in 80.
TEST_F(TerminalViewTest, WideAmbiguousCharactersKeepEveryRowIn80Cells) {
  con.fill_box(80, 96, 239, 191, 1);
  con.box(80, 96, 239, 191, 6);
  con.locate(12, 8);
  con.print({sjis::lit("○─※ ~ ｱ\\漢")});
  const TerminalView view = reduce_to_terminal(con, AmbiguousWidth::Wide);
  EXPECT_EQ(at(view, 10, 6).utf8, "+");
  EXPECT_EQ(at(view, 29, 11).utf8, "+");
  EXPECT_EQ(at(view, 15, 6).utf8, "-");
  EXPECT_EQ(at(view, 10, 8).utf8, "|");
  EXPECT_EQ(at(view, 12, 8).utf8, "○");
  EXPECT_EQ(at(view, 14, 8).utf8, "─");  // text of the screen keeps its two cells
  EXPECT_EQ(at(view, 19, 8).utf8, "~");
  for (int row = 0; row < Console::kRows; ++row) {
    for (int col = 0; col < Console::kCols; ++col) {
      const std::string& shown = at(view, col, row).utf8;
      const bool two_cells = col + 1 < Console::kCols && at(view, col + 1, row).utf8.empty();
      if (shown.empty() || two_cells) continue;
      const bool narrow_anywhere = (shown.size() == 1 && shown[0] >= 0x20 && shown[0] < 0x7F) ||
                                   shown == "¥" || sjis::from_utf8(shown).value_or("").size() == 1;
      EXPECT_TRUE(narrow_anywhere) << shown << " at " << col << "," << row;
    }
  }
}

TEST_F(TerminalViewTest, FilledBoxesAreBackgroundsAndOutlinesAreLines) {
  // A box filled blue over whole cells with a yellow outline on its edges.
  con.fill_box(80, 96, 239, 191, 1);
  con.box(80, 96, 239, 191, 6);
  const TerminalView view = reduce_to_terminal(con);
  EXPECT_EQ(at(view, 15, 8).bg, 1);  // inside
  EXPECT_EQ(at(view, 15, 8).utf8, " ");
  EXPECT_EQ(at(view, 10, 6).utf8, "┌");
  EXPECT_EQ(at(view, 29, 6).utf8, "┐");
  EXPECT_EQ(at(view, 10, 11).utf8, "└");
  EXPECT_EQ(at(view, 29, 11).utf8, "┘");
  EXPECT_EQ(at(view, 15, 6).utf8, "─");
  EXPECT_EQ(at(view, 10, 8).utf8, "│");
  EXPECT_EQ(at(view, 10, 8).fg, 6);
  EXPECT_EQ(at(view, 40, 8).bg, 0);  // outside
}

// The double outline of the dialogs: the outer line reaches a dot past the
// inner one's corners, which must not make them ┬ and ┴.
TEST_F(TerminalViewTest, ADoubleFrameHasPlainCorners) {
  con.fill_box(190, 150, 449, 300, 7);
  con.box(190, 150, 449, 300, 2);
  con.box(189, 149, 450, 301, 2);
  const TerminalView view = reduce_to_terminal(con);
  EXPECT_EQ(at(view, 23, 9).utf8, "┌");
  EXPECT_EQ(at(view, 56, 9).utf8, "┐");
  EXPECT_EQ(at(view, 23, 18).utf8, "└");
  EXPECT_EQ(at(view, 56, 18).utf8, "┘");
  EXPECT_EQ(at(view, 40, 9).utf8, "─");
  EXPECT_EQ(at(view, 56, 12).utf8, "│");
}

TEST_F(TerminalViewTest, GlyphsOnTheGraphicsLayerShowAsCharacters) {
  const std::string kana = sjis::lit("終");
  con.put_glyph(248, 166, sjis::to_jis(kana[0], kana[1]), 7, 1);
  TerminalView view = reduce_to_terminal(con);
  EXPECT_EQ(at(view, 31, 10).utf8, "終");  // nearest cell of (248,166)
  EXPECT_EQ(at(view, 31, 10).bg, 1);
  // Drawn over, the glyph is gone from the terminal too.
  con.fill_box(240, 160, 279, 191, 2);
  view = reduce_to_terminal(con);
  EXPECT_EQ(at(view, 31, 10).utf8, " ");
  EXPECT_EQ(at(view, 31, 10).bg, 2);
}

// The main menu: a panel of lines on every second dot row inside a frame,
// captions as glyphs; then a menu opened over half of one caption.
TEST_F(TerminalViewTest, APanelIsNoFrameAndAHalfCoveredGlyphIsGone) {
  const std::string end = sjis::lit("終");
  const std::string early = sjis::lit("期");
  for (int y = 155; y <= 281; y += 2) con.line(240, y, 415, y, 1);
  con.box(237, 154, 416, 284, 2);
  con.put_glyph(248, 262, sjis::to_jis(end[0], end[1]), 7, 1);
  con.put_glyph(264, 198, sjis::to_jis(early[0], early[1]), 7, 1);
  con.fill_box(272, 190, 446, 240, 1);
  con.box(272, 190, 446, 240, 6);
  const TerminalView view = reduce_to_terminal(con);
  // The frame's bottom runs whole under the caption and the panel.
  EXPECT_EQ(at(view, 29, 17).utf8, "└");
  for (int col = 30; col <= 51; ++col) EXPECT_EQ(at(view, col, 17).utf8, "─") << col;
  EXPECT_EQ(at(view, 52, 17).utf8, "┘");
  EXPECT_EQ(at(view, 31, 16).utf8, "終");
  // Half of 期 is under the new menu: it is gone, and that menu's left edge
  // shows on its row as on the others.
  EXPECT_NE(at(view, 33, 12).utf8, "期");
  EXPECT_EQ(at(view, 34, 13).utf8, "│");
  EXPECT_EQ(at(view, 34, 12).utf8, "│");
}

// A caption's glyph box that reaches half way into the frame's bottom row
// gives that row no background of its own: the frame closes on black, with
// no band of the caption's blue under it.
TEST_F(TerminalViewTest, AGlyphBoxReachingIntoTheRowBelowLeavesItsBackgroundAlone) {
  const std::string end = sjis::lit("終了");
  for (int y = 155; y <= 281; y += 2) con.line(240, y, 415, y, 1);
  con.box(237, 154, 416, 284, 2);
  con.put_glyph(264, 262, sjis::to_jis(end[0], end[1]), 7, 1);
  con.put_glyph(280, 262, sjis::to_jis(end[2], end[3]), 7, 1);
  const TerminalView view = reduce_to_terminal(con);
  EXPECT_EQ(at(view, 33, 16).utf8, "終");
  EXPECT_EQ(at(view, 33, 16).bg, 1);
  for (int col = 30; col <= 51; ++col) {
    EXPECT_EQ(at(view, col, 17).utf8, "─") << col;
    EXPECT_EQ(at(view, col, 17).bg, 0) << col;
  }
}

// The rules between the rows of a card lie along the top edges of the text
// rows: each shows as an underline of the row above it, under its text and
// in the rule's colour beside it, and no line runs on beside a short row.
// The vertical line that crosses the rules stays a line.
TEST_F(TerminalViewTest, RulesBetweenCardRowsUnderlineTheRowAbove) {
  // As the card screen draws them: the captions' rules and the line beside
  // them in one colour, the rows' rules in another.
  for (int y = 48; y <= 96; y += 16) {
    con.line(0, y, 127, y, 4);
    con.line(128, y, 639, y, 5);
  }
  con.line(127, 48, 127, 95, 4);
  con.locate(16, 3);
  con.print({"abc"});
  const TerminalView view = reduce_to_terminal(con);
  for (int row = 2; row <= 5; ++row) {
    for (int col = 0; col < Console::kCols; ++col) {
      const TerminalCell& cell = at(view, col, row);
      EXPECT_EQ(cell.underline, row <= 5) << col << "," << row;
      if (col == 15 && row >= 3 && row <= 5) continue;
      EXPECT_NE(cell.utf8, "─") << col << "," << row;
    }
  }
  EXPECT_EQ(at(view, 16, 3).utf8, "a");
  EXPECT_EQ(at(view, 16, 3).fg, 7) << "the text keeps its colour";
  EXPECT_EQ(at(view, 19, 3).utf8, " ");
  EXPECT_EQ(at(view, 19, 3).fg, 5) << "a blank shows the rule in its colour";
  EXPECT_EQ(at(view, 3, 3).fg, 4);
  EXPECT_EQ(at(view, 15, 3).utf8, "│");
  EXPECT_EQ(at(view, 15, 4).utf8, "│");
  EXPECT_FALSE(at(view, 16, 6).underline) << "no rule below row 6";
}

TEST_F(TerminalViewTest, FullScreenPicturesUseHalfBlocks) {
  std::mt19937 random(7);
  std::string plane(Console::kPlaneBytes, '\0');
  for (char& b : plane) b = static_cast<char>(random());
  con.load_plane(Plane::Red, plane);
  // The top half of cell (0,0) all blue, the bottom half all green.
  con.fill_box(0, 0, 7, 7, 1);
  con.fill_box(0, 8, 7, 15, 4);
  const TerminalView view = reduce_to_terminal(con);
  EXPECT_EQ(at(view, 0, 0).utf8, "▀");
  EXPECT_EQ(at(view, 0, 0).fg, 1);
  EXPECT_EQ(at(view, 0, 0).bg, 4);
}

TEST_F(TerminalViewTest, ALoadedPictureOfPlainAreasUsesHalfBlocksToo) {
  // Blue above y = 200 and red below: no texture anywhere, yet a picture.
  std::string upper(Console::kPlaneBytes / 2, '\xff');
  con.load_plane(Plane::Blue, upper);
  con.load_plane(Plane::Red, std::string(Console::kPlaneBytes / 2, '\0') + upper);
  // A thin line in the picture is part of it, not a frame.
  con.line(0, 100, 639, 100, 7);
  TerminalView view = reduce_to_terminal(con);
  EXPECT_EQ(at(view, 40, 12).utf8, "▀");  // rows 192-199 blue, 200-207 red
  EXPECT_EQ(at(view, 40, 12).fg, 1);
  EXPECT_EQ(at(view, 40, 12).bg, 2);
  EXPECT_EQ(at(view, 40, 6).utf8, " ");
  EXPECT_EQ(at(view, 40, 6).bg, 1);
  EXPECT_EQ(at(view, 40, 20).bg, 2);

  // Blue and red dots in turn (a dithered magenta) show as magenta.
  std::string blue(Console::kPlaneBytes, '\x55');
  std::string red(Console::kPlaneBytes, '\xaa');
  con.load_plane(Plane::Blue, blue);
  con.load_plane(Plane::Red, red);
  view = reduce_to_terminal(con);
  EXPECT_EQ(at(view, 40, 18).fg, 3);
  EXPECT_EQ(at(view, 40, 18).bg, 3);

  // Once the graphics are cleared the screen is lines and boxes again.
  con.clear_graphics();
  con.line(0, 100, 639, 100, 7);
  view = reduce_to_terminal(con);
  EXPECT_EQ(at(view, 40, 6).utf8, "─");
}

TEST_F(TerminalViewTest, TheLabelRowIsReversed) {
  con.set_key_label(1, "Copy");
  con.set_text_window(1, Labels::Shown);
  const TerminalView view = reduce_to_terminal(con);
  EXPECT_TRUE(at(view, 4, Console::kLabelRow).reversed);
  EXPECT_EQ(at(view, 4, Console::kLabelRow).utf8, "C");
}

// The kana lock's mark sits at the right end of the lowest row that has
// room there, never over text or a glyph; lines and backgrounds may go
// under it.
TEST_F(TerminalViewTest, TheKanaMarkTakesTheLowestRowWithRoom) {
  constexpr int kLast = Console::kLabelRow;
  const auto text_at = [&](int col, int row, const std::string& text) {
    con.locate(col, row);
    con.print({text}, LineEnd::Stay);
  };
  const struct Case {
    const char* name;
    std::function<void()> draw;
    int last;
    int row;
  } cases[] = {
      {"beyond the last of ten full labels",
       [&] {
         for (int key = 1; key <= 10; ++key) con.set_key_label(key, "ABCDEF");
         con.set_text_window(1, Labels::Shown);
       },
       kLast, kLast},
      {"above a separator line on the last of 23 rows",
       [&] { text_at(0, 23, std::string(79, '-')); }, 23, 22},
      {"above text in column 79, and then in 76",
       [&] {
         text_at(79, 24, "x");
         text_at(76, 23, "x");
       },
       kLast, 22},
      {"over a frame and a background",
       [&] {
         con.fill_box(0, 32, 639, 399, 1);
         con.box(0, 32, 639, 399, 6);
       },
       kLast, kLast},
      {"above a glyph", [&] { con.put_glyph(616, 384, sjis::to_jis(0x8A, 0xBF), 7, 1); }, kLast,
       23},
      {"above a separator line inside a frame",
       [&] {
         con.box(0, 32, 639, 399, 6);
         text_at(0, 24, std::string(79, '-'));
       },
       kLast, 23},
      {"on the last row when no row has room",
       [&] {
         for (int row = 1; row <= kLast; ++row) text_at(76, row, "abcd");
       },
       kLast, kLast},
  };
  for (const Case& c : cases) {
    con.set_text_window(1, Labels::Hidden);
    con.clear_all();
    for (int key = 1; key <= 10; ++key) con.set_key_label(key, "");
    c.draw();
    EXPECT_EQ(kana_mark_row(con, reduce_to_terminal(con), 1, c.last), c.row) << c.name;
  }
}

}  // namespace
}  // namespace kartello
