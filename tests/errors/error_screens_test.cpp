// The error screens: which failure shows which screen, and where they lead.

#include "errors/error_screens.h"

#include <gtest/gtest.h>

#include <cerrno>

#include "platform/failing_host_fs.h"
#include "platform/key_script.h"
#include "shell/menus.h"
#include "support/app_fixture.h"
#include "support/program.h"

namespace kartello::testing {
namespace {

struct Shown {
  std::vector<std::string> rows;
  Screen next;
  int buzzer_switches;
  int bar_pixel;  // a pixel of the message bar's fill
};

Shown general_error_screen(int code, int location, std::string_view keys) {
  TempDir dir;
  HeadlessBackend backend(parse_key_script(keys));
  Console con(backend, test_font());
  DosFiles files({{'A', dir.path().string()}});
  Printer printer({PrinterSink::Kind::File, (dir / "PRINTER.PRN").string()});
  App app{con, files, printer};
  app.err_code = code;
  app.err_location = location;
  Screen next{};
  try {
    next = ERR_2(app);
  } catch (const ScriptEnded&) {
  } catch (const ProgramEnd&) {
  }
  return {con.text_rows_utf8(), next, con.buzzer_switch_count(), con.pixel(300, 200)};
}

TEST(GeneralErrorScreen, CommonFileFailuresShowTheirMessageBar) {
  struct Case {
    int code;
    const char* message;
  };
  const Case cases[] = {
      {70, "ドライブが存在しません！設定しなおして下さい！"},
      {61, "ディスクが書き込み禁止です。書き込み可にして！"},
      {56, "ディレクトリーが存在しません！ＭＤで作ってね！"},
      {53, "ファイルが行方不明なのだ！設定しなおしてね！！"},
  };
  for (const Case& c : cases) {
    const Shown shown = general_error_screen(c.code, 1234, "x");
    SCOPED_TRACE(c.code);
    // The message bar alone, on a screen cleared of everything else.
    expect_rows(shown.rows,
                {"", "", "", "", "", "", "", "", "", "", "", "", std::string(18, ' ') + c.message});
    EXPECT_EQ(shown.buzzer_switches, 0) << c.code;
    EXPECT_EQ(shown.bar_pixel, 7) << c.code;
    EXPECT_EQ(shown.next, Screen::MENU) << "any key resumes at the main menu";
  }
}

TEST(GeneralErrorScreen, OtherCodesShowTheBoxWithCodeAndLocation) {
  for (int code : {54, 55, 62, 64, 65, 68, 52, 5}) {
    const Shown shown = general_error_screen(code, 2113, "");
    SCOPED_TRACE(code);
    expect_rows(
        shown.rows,
        {"", "", "", "", "", "", "", "", "", "", "                                   【ERROR!】",
         "", "                         プログラム上にエラーが発生しま",
         "                         した。全ての環境をテストして、",
         "                         再発生の際には連絡して下さい。",
         std::string(25, ' ') + "   ERR = " + std::to_string(code) + "   ERL= 2113", "",
         "                          return Menu=1  return DOS =3"});
    EXPECT_EQ(shown.buzzer_switches, 24) << code;
  }
}

TEST(GeneralErrorScreen, BoxKeysChooseMenuOrExit) {
  EXPECT_EQ(general_error_screen(68, 1, "x{RET}1").next, Screen::MENU);
  EXPECT_EQ(general_error_screen(68, 1, "x{RET}3").next, Screen::DOS_R);
  EXPECT_EQ(general_error_screen(68, 1, "x{RET}").next, Screen{}) << "other keys do nothing";
}

// Work abandoned by a failure may leave files open; the error screen closes
// them without writing, so the old content stays and the next open works.
TEST(GeneralErrorScreen, ClosesWhatTheAbandonedWorkLeftOpen) {
  AppFixture f("1");
  write_bytes(f.dir / "CARD.TXT", "old\r\n");
  f.files.open("CARD.TXT", 1, 1);
  f.files.write_line(1, "half written", 1);
  f.files.open("OTHER.TXT", 2, 1);
  f.app.err_code = 64;
  EXPECT_EQ(ERR_2(f.app), Screen::MENU);
  EXPECT_FALSE(f.files.any_open());
  EXPECT_EQ(read_bytes(f.dir / "CARD.TXT"), "old\r\n");
  EXPECT_NO_THROW(f.files.open("CARD.TXT", 1, 1));
  f.files.close_all(1);
}

// Start-up failures, wherever they happen, reach the damaged-settings screen.
TEST(DamagedSettings, ShownForShortSettingsAndUnreachableDataDirectory) {
  {
    TempDir dir;
    write_bytes(dir / "NOVASYS.DEF", sjis_lines({"A:\\", "A", "\\", "None"}));
    auto run = run_program(dir.path(), "");
    expect_damaged_settings_screen(*run);
  }
  {
    TempDir dir;
    prepare_workdir(dir.path());
    std::string settings = reset_settings_bytes();
    settings.replace(0, 3, "A:\\NOPE\\");
    write_bytes(dir / "NOVASYS.DEF", settings);
    auto run = run_program(dir.path(), "");
    expect_damaged_settings_screen(*run);
    // Choice 1 repairs it: the data directory is the root of drive A again.
    auto repaired = run_program(dir.path(), "1");
    EXPECT_EQ(read_bytes(dir / "NOVASYS.DEF"), reset_settings_bytes());
    EXPECT_EQ(repaired->con.pixel(237, 154), 2) << repaired->screen();
  }
}

// The damaged-settings screen points the error route at the general error
// screen as it takes over: a failure of the save its choice 1 starts (here a
// disk that refuses the new settings file) shows the general error screen's
// bar and resumes at the main menu, not the damaged-settings screen again.
TEST(DamagedSettings, SendsTheNextFailureToTheGeneralErrorScreen) {
  TempDir dir;
  FailingHostFs host;
  host.fail(HostOp::CreateTemp, 1, EROFS);
  RunOptions options;
  options.host = &host;
  auto run = run_program(dir.path(), "1", options);
  EXPECT_EQ(run->row(12), std::string(18, ' ') + "ディスクが書き込み禁止です。書き込み可にして！")
      << run->screen();
  // Any key resumes at the main menu.
  host.fail(HostOp::CreateTemp, 1, EROFS);
  auto after = run_program(dir.path(), "1x", options);
  EXPECT_EQ(after->con.pixel(237, 154), 2) << after->screen();
}

TEST(StopKey, OnTheMainMenuOffersMenuOrExit) {
  TempDir dir;
  prepare_workdir(dir.path());
  auto shown = run_program(dir.path(), "{STOP}");
  expect_screen(*shown, {"□□□Kartello□□□    Version 4.00  Kartello for Linux", "", "", "", "", "",
                         "", "", "", "", "                                      【STOP】", "",
                         "                         ストップキーが押されました！！",
                         "                         作業を終えてＤＯＳに戻りますか？",
                         "                         （このままの終了ではデータの保証",
                         "                         は出来ません）通常の終了方法を！", "",
                         "                          プログラムに戻る＝１　ＤＯＳ＝３"});
  EXPECT_EQ(shown->con.beep_count(), 1);
  auto back = run_program(dir.path(), "{STOP}1");
  EXPECT_EQ(back->screen().find("ストップキー"), std::string::npos) << back->screen();
  EXPECT_EQ(back->con.pixel(237, 154), 2);
  auto leave = run_program(dir.path(), "{STOP}1{STOP}3x");
  EXPECT_EQ(leave->end, RunEnd::ProgramEnd);
}

// Before any settings are loaded, STOP then "1" goes back to the damaged-
// settings screen: the main menu would run without settings (its frames
// black). Its "1" then creates the settings as always.
TEST(StopKey, OnTheDamagedSettingsScreenGoesBackToIt) {
  TempDir dir;
  auto back = run_program(dir.path(), "{STOP}1");
  EXPECT_NE(back->screen().find("作成＝１"), std::string::npos) << back->screen();
  EXPECT_EQ(back->screen().find("ストップキー"), std::string::npos) << back->screen();
  auto created = run_program(dir.path(), "{STOP}11");
  EXPECT_TRUE(fs::exists(dir / "NOVASYS.DEF"));
  EXPECT_EQ(created->con.pixel(237, 154), 2);  // the main menu's frame in its colour
}

}  // namespace
}  // namespace kartello::testing
