// The print menu and the two printer settings dialogs, driven from the main
// menu; what they keep is read back from the settings file and the printout.

#include <gtest/gtest.h>

#include <string>

#include "platform/sjis.h"
#include "printing/print_layout.h"
#include "support/program.h"

namespace kartello {
namespace {

using testing::expect_screen;
using testing::page_file_bytes;
using testing::prepare_workdir;
using testing::read_bytes;
using testing::reset_settings_bytes;
using testing::run_program;
using testing::settings_with;
using testing::sjis_lines;
using testing::TempDir;
using testing::write_bytes;

const char* const kTitle = "□□□Kartello□□□    Version 4.00  Kartello for Linux";
const char* const kMenuRows[] = {"                                   ページ印刷　　　＝１",
                                 "                                   指定行印刷　　　＝２",
                                 "                                   プリンター設定　＝３",
                                 "",
                                 "                                   初期設定に戻す　＝７",
                                 "",
                                 "                                   メインメニュー　＝０"};

TEST(PrintMenuTest, DrawsOverTheMainMenuAndLeavesByZeroOrEsc) {
  TempDir dir;
  prepare_workdir(dir.path());
  auto run = run_program(dir.path(), "3");
  expect_screen(*run, {kTitle,       "",           "",           "",           "",
                       "",           "",           "",           "",           "",
                       "",           "",           "",           kMenuRows[0], kMenuRows[1],
                       kMenuRows[2], kMenuRows[3], kMenuRows[4], kMenuRows[5], kMenuRows[6]});
  // The box covers the lower part of the main menu's panel, whose upper
  // part stays.
  EXPECT_EQ(run->con.pixel(272, 201), 6);
  EXPECT_EQ(run->con.pixel(300, 250), 1);
  EXPECT_EQ(run->con.pixel(237, 154), 2);
  for (const char* leave : {"30", "3{ESC}"}) {
    auto left = run_program(dir.path(), leave);
    expect_screen(*left, {kTitle});
    EXPECT_EQ(left->con.pixel(300, 320), 0) << "the main menu drawn afresh";
  }
}

// Only "y" and "Y" answer yes; a kana key, like any other key, counts as no
// and shows no answer. The number is taken as typed.
TEST(PrintMenuTest, PrinterSettingsTakeOnlyYAsYes) {
  TempDir dir;
  prepare_workdir(dir.path());
  auto asking = run_program(dir.path(), "33-2.5{RET}ﾝy");
  EXPECT_EQ(asking->row(20), "               １ページの縦行数は何行ですか？-2.5");
  EXPECT_EQ(asking->row(21), "               ページナンバーを印刷しますか？[Yes/No]");
  EXPECT_EQ(asking->row(22), "               １ｐａｇｅごとに、改ページしますか？ [Yes/No] Yes!");
  EXPECT_EQ(asking->row(23), "               よろしければ［Ｙ］　ダメなら［Ｎ］を押して下さい。");

  for (const char* answers : {"ﾝy", "Yx", "nN"}) {
    SCOPED_TRACE(answers);
    prepare_workdir(dir.path());
    run_program(dir.path(), std::string("33-2.5{RET}") + answers + "Y");
    const bool numbers = answers[0] == 'Y';
    const bool feeds = answers[std::string(answers).size() - 1] == 'y';
    EXPECT_EQ(read_bytes(dir / "NOVASYS.DEF"),
              settings_with(feeds ? "Page on" : "Page Off", numbers ? "Yes" : "No", "-2.5 "));
  }
}

// Declining keeps all three settings, in memory as on disk: the next run
// prints with the first values.
TEST(PrintMenuTest, DecliningThePrinterSettingsKeepsThem) {
  TempDir dir;
  prepare_workdir(dir.path());
  write_bytes(dir / "00000001.B98", page_file_bytes({"only"}));
  auto run = run_program(dir.path(),
                         "3310{RET}nnN"
                         "311{RET}1{RET}Y");
  EXPECT_EQ(read_bytes(dir / "NOVASYS.DEF"), reset_settings_bytes());
  std::string rows = std::string(16, ' ') + sjis_lines({"：only"});
  for (int r = 2; r <= 20; ++r) rows += std::string(16, ' ') + sjis_lines({"："});
  EXPECT_EQ(read_bytes(dir / "PRINTER.PRN"),
            "Page = 1 \r\n" + rows + separator_line() + "\r\n\x0C");
}

TEST(PrintMenuTest, ThePrinterResetRestoresTheFirstValues) {
  TempDir dir;
  prepare_workdir(dir.path());
  write_bytes(dir / "NOVASYS.DEF", settings_with("Page Off", "No", " 10 "));
  auto declined = run_program(dir.path(), "37N");
  EXPECT_EQ(read_bytes(dir / "NOVASYS.DEF"), settings_with("Page Off", "No", " 10 "));
  // Declining shows the print menu again, over a black dialog box.
  EXPECT_EQ(declined->row(13), kMenuRows[0]);
  EXPECT_EQ(declined->row(23), "");
  EXPECT_EQ(declined->con.pixel(120, 320), 0);

  auto asking = run_program(dir.path(), "37");
  EXPECT_EQ(asking->row(19), "               プリンター設定（初期化）");
  EXPECT_EQ(asking->row(22), "               改ページ　　＝ＯＮ　　 ページナンバー＝ＯＮ");
  run_program(dir.path(), "37x{RET}ﾝ");
  EXPECT_EQ(read_bytes(dir / "NOVASYS.DEF"), reset_settings_bytes());
}

TEST(PrintLayoutTest, NumbersInTheRangeConfirmation) {
  struct Case {
    double value;
    const char* shown;
  };
  for (const Case& c : {Case{5, "　５"}, Case{120, "　１２０"}, Case{-3, "－３"}}) {
    EXPECT_EQ(full_width_number(c.value), sjis::lit(c.shown)) << c.value;
  }
}

}  // namespace
}  // namespace kartello
