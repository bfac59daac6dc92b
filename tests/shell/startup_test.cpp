// The program from its first start to the main menu, driven headless.

#include <gtest/gtest.h>

#include "platform/font.h"
#include "platform/sjis.h"
#include "support/program.h"

namespace kartello::testing {
namespace {

TEST(FirstRun, EmptyFolderShowsTitleThenDamagedSettingsScreen) {
  TempDir dir;
  auto run = run_program(dir.path(), "");
  expect_damaged_settings_screen(*run);
  // Opening the missing settings file left it empty, and nothing else was made.
  EXPECT_EQ(read_bytes(dir / "NOVASYS.DEF"), "");
  EXPECT_FALSE(fs::exists(dir / "KEMO_DAT.DEF"));
}

TEST(FirstRun, CreateWritesResetSettingsAndFreshItemLabels) {
  TempDir dir;
  auto run = run_program(dir.path(), "1");
  EXPECT_EQ(read_bytes(dir / "NOVASYS.DEF"), reset_settings_bytes());
  std::string labels = " 1 \r\n 1 \r\n";
  for (int i = 0; i < 20; ++i) labels += "\r\n";
  EXPECT_EQ(read_bytes(dir / "KEMO_DAT.DEF"), labels);
  // The main menu: an empty message row under the title, and the panel.
  EXPECT_EQ(run->row(1), "");
  EXPECT_EQ(run->con.pixel(240, 155), 1);
  EXPECT_EQ(run->con.pixel(237, 154), 2);
  EXPECT_EQ(run->row(0), "□□□Kartello□□□    Version 4.00  Kartello for Linux");
}

TEST(FirstRun, OtherKeysDoNothingOnTheDamagedSettingsScreen) {
  TempDir dir;
  auto run = run_program(dir.path(), "2x{ESC}{RET}");
  EXPECT_EQ(run->end, RunEnd::ScriptEnded);
  expect_damaged_settings_screen(*run);
  EXPECT_EQ(read_bytes(dir / "NOVASYS.DEF"), "");
}

TEST(FirstRun, ThreeLeavesThroughTheExitScreen) {
  TempDir dir;
  auto waiting = run_program(dir.path(), "3");
  EXPECT_EQ(waiting->end, RunEnd::ScriptEnded);
  EXPECT_EQ(waiting->row(13), std::string(25, ' ') + "ＭＳ－ＤＯＳに戻ります。Hit any key");
  auto ended = run_program(dir.path(), "3x");
  EXPECT_EQ(ended->end, RunEnd::ProgramEnd);
}

// Each caption is ten glyphs, white on blue, with its top edge at the slot's row.
TEST(MainMenu, CaptionsAreGlyphsAtTheirPanelSlots) {
  TempDir dir;
  prepare_workdir(dir.path());
  auto run = run_program(dir.path(), "");
  struct Case {
    const char* caption;
    int top_y;
  };
  const Case cases[] = {{"データ入力関係　＝１", 166},
                        {"情報表示　　　　＝２", 182},
                        {"印刷関係　　　　＝３", 198},
                        {"初期設定　　　　＝４", 214},
                        {"終了　　　　　　＝９", 262}};
  Font& font = test_font();
  for (const Case& c : cases) {
    const std::string caption = sjis::lit(c.caption);
    for (int k = 0; k < 10; ++k) {
      const Glyph& glyph =
          font.full_width(sjis::to_jis(static_cast<std::uint8_t>(caption[2 * k]),
                                       static_cast<std::uint8_t>(caption[2 * k + 1])));
      for (int dy = 0; dy < 16; ++dy) {
        for (int dx = 0; dx < 16; ++dx) {
          const bool dot = (glyph[dy] >> (15 - dx)) & 1;
          ASSERT_EQ(run->con.pixel(248 + 16 * k + dx, c.top_y + dy), dot ? 7 : 1)
              << c.caption << " glyph " << k << " at " << dx << "," << dy;
        }
      }
    }
  }
  // Slots 5 and 6 stay empty: only the panel's blue lines cross them.
  EXPECT_EQ(run->con.pixel(300, 231), 1);
  EXPECT_EQ(run->con.pixel(300, 232), 0);
}

TEST(MainMenu, NineAndLongVowelMarkEndTheProgram) {
  for (const char* key : {"9", "ｰ"}) {
    TempDir dir;
    prepare_workdir(dir.path());
    auto run = run_program(dir.path(), std::string(key) + "1");
    EXPECT_EQ(run->end, RunEnd::ProgramEnd) << key;
  }
}

TEST(MainMenu, FullWidthDigitsAndEscapeDoNothing) {
  TempDir dir;
  prepare_workdir(dir.path());
  auto run = run_program(dir.path(), "９１{ESC}");
  EXPECT_EQ(run->end, RunEnd::ScriptEnded);
  EXPECT_EQ(run->con.pixel(446, 295), 0) << "the data menu box must not be drawn";
  EXPECT_EQ(run->con.pixel(237, 154), 2);
}

TEST(DataMenu, OpensOverThePanelAndLeavesWithZeroOrEscape) {
  TempDir dir;
  prepare_workdir(dir.path());
  auto open = run_program(dir.path(), "1");
  // The main menu's captions are glyphs on the graphics layer: the text
  // layer holds the title and the data menu alone.
  expect_screen(
      *open, {"□□□Kartello□□□    Version 4.00  Kartello for Linux", "", "", "", "", "", "", "", "",
              "", "", "", "", "                                   データ入力　　　＝１",
              "                                   項目データ入力　＝３",
              "                                   データ閲覧　　　＝５", "",
              "                                   メインメニュー　＝０"});
  EXPECT_EQ(open->con.pixel(446, 295), 6);
  EXPECT_EQ(open->con.pixel(300, 250), 1);
  EXPECT_NE(open->con.pixel(250, 170), 0) << "captions outside the box stay";

  for (const char* leave : {"10", "1{ESC}"}) {
    auto back = run_program(dir.path(), leave);
    EXPECT_EQ(back->row(13), "") << leave;
    EXPECT_EQ(back->con.pixel(446, 295), 0) << leave;
    EXPECT_EQ(back->con.pixel(237, 154), 2) << leave;
  }
}

}  // namespace
}  // namespace kartello::testing
