#include "platform/terminal/terminal_view.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "platform/headless/headless_backend.h"
#include "platform/sjis.h"

namespace kartello {
namespace {

class TerminalViewTest : public ::testing::Test {
 protected:
  HeadlessBackend backend{{}};
  Console con{backend};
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

TEST_F(TerminalViewTest, TheLabelRowIsReversed) {
  con.set_key_label(1, "Copy");
  con.set_text_window(1, Labels::Shown);
  const TerminalView view = reduce_to_terminal(con);
  EXPECT_TRUE(at(view, 4, Console::kLabelRow).reversed);
  EXPECT_EQ(at(view, 4, Console::kLabelRow).utf8, "C");
}

}  // namespace
}  // namespace kartello
