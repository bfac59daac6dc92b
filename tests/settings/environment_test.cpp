// The environment menu and its dialogs, driven headless from the main menu.

#include "settings/environment.h"

#include <gtest/gtest.h>

#include "platform/sjis.h"
#include "support/program.h"

namespace kartello::testing {
namespace {

// The settings file with line `line` (1-10) replaced by `utf8`.
std::string settings_with(std::initializer_list<std::pair<int, std::string_view>> changes) {
  std::vector<std::string> lines = {"A:\\", "A",    "\\",  "None", "Page on",
                                    "Yes",  " 56 ", " 5 ", " 4 ",  "\\"};
  // Numbers count from 1, so {4, "Bob"} replaces lines[3]. They must stay within 1 to 10, as the
  // index is not checked, and of two changes to one line the later wins.
  for (const auto& [line, text] : changes) lines[static_cast<std::size_t>(line - 1)] = text;
  std::string bytes;
  // The tests compare raw bytes, so the text is turned into Shift-JIS here and each line, the last
  // included, ends in CR LF.
  for (const std::string& text : lines) bytes += sjis::lit(text) + "\r\n";
  return bytes;
}

const std::string kMenuTitle = "□□□Kartello□□□    Version 4.00  Kartello for Linux";

// The environment menu's rows 13 to 22 as it draws them over the main menu.
void expect_environment_menu(const Run& run) {
  // Counted from 0, as row() counts, the first entry stands on row 13, and row 18 is blank because
  // there is no choice 6.
  expect_screen(run, {kMenuTitle,
                      "",
                      "",
                      "",
                      "",
                      "",
                      "",
                      "",
                      "",
                      "",
                      "",
                      "",
                      "",
                      "                                   ドライブ変更　　＝１",
                      "                                   ディレクトリ変更＝２",
                      "                                   ＣＧ収納ﾃﾞｨﾚｸﾄﾘ ＝３",
                      "                                   使用者名登録　　＝４",
                      "                                   入力時枠色変更　＝５",
                      "",
                      "                                   初期設定に戻す　＝７",
                      "",
                      "                                   メインメニュー　＝０"});
  // The box and its outline are graphics, which the text rows above cannot show, so one pixel of
  // each is checked.
  EXPECT_EQ(run.con.pixel(300, 250), 1) << "the menu's box";
  EXPECT_EQ(run.con.pixel(272, 361), 6) << "its outline";
}

TEST(EnvironmentMenu, SixAndLettersDoNothingAndEscapeShowsTheMainMenu) {
  TempDir dir;
  prepare_workdir(dir.path());
  // The 4 opens the environment menu from the main menu; the 6 and the letters after it must leave
  // that menu standing.
  auto waiting = run_program(dir.path(), "46abxZ");
  expect_environment_menu(*waiting);
  auto left = run_program(dir.path(), "46x{ESC}");
  // Row 13 held the menu's first entry, so an empty row shows that the text went as well as the
  // box.
  EXPECT_EQ(left->row(13), "") << left->screen();
  EXPECT_EQ(left->con.pixel(300, 250), 0) << "the main menu is drawn afresh";
  EXPECT_EQ(left->con.pixel(240, 155), 1);
  EXPECT_EQ(read_bytes(dir / "NOVASYS.DEF"), reset_settings_bytes());
}

TEST(DriveDialog, TheDriveKeyIsStoredAndTheDataPathRebuilt) {
  TempDir dir;
  TempDir drive_b;
  prepare_workdir(dir.path());
  // The 4 and 1 lead to the dialog, and the map gives the run a drive B in a directory of its own.
  auto asking = run_program(dir.path(), "41", {{'B', drive_b.str()}});
  EXPECT_EQ(asking->row(19), "               ドライブの変更を行います。");
  EXPECT_EQ(asking->row(20), "               現在のドライブは[A]です。ドライブを入力してね！");
  EXPECT_EQ(asking->row(22), "               Drive =");
  EXPECT_EQ(asking->con.pixel(101, 301), 1) << "the dialog's box";

  auto run = run_program(dir.path(), "41by", {{'B', drive_b.str()}});
  EXPECT_EQ(read_bytes(dir / "NOVASYS.DEF"), settings_with({{1, "b:\\"}, {2, "b"}}));
  // The save loaded the captions of the new data path, making its file.
  EXPECT_EQ(read_bytes(drive_b / "KEMO_DAT.DEF"), item_label_bytes(1, 1));
  EXPECT_EQ(run->con.pixel(240, 155), 1) << "ends at the main menu\n" << run->screen();
}

// A blank, a comma or a quote stored as the drive would not read back.
TEST(DriveDialog, KeysThatWouldNotReadBackAreRefusedWithABeep) {
  TempDir dir;
  TempDir drive_b;
  prepare_workdir(dir.path());
  // Blank, comma and quote give one beep each, which makes three; the b is then taken without a
  // beep and shown.
  auto run = run_program(dir.path(), "41 ,\"b", {{'B', drive_b.str()}});
  EXPECT_EQ(run->con.beep_count(), 3);
  EXPECT_EQ(run->row(22), "               Drive =b");
}

TEST(DriveDialog, DecliningRedrawsTheMenuAndChangesNothing) {
  TempDir dir;
  prepare_workdir(dir.path());
  // The x is a stray key at the confirmation and must not count as a yes; the n then declines.
  auto run = run_program(dir.path(), "41bxn");
  expect_environment_menu(*run);
  EXPECT_EQ(run->con.pixel(101, 301), 0) << "the dialog's box is gone";
  EXPECT_EQ(read_bytes(dir / "NOVASYS.DEF"), reset_settings_bytes());
}

TEST(NameDialog, AnEmptyNameIsStoredAndShownEmptyOnTheIdleScreen) {
  TempDir dir;
  prepare_workdir(dir.path());
  auto asking = run_program(dir.path(), "44");
  EXPECT_EQ(asking->row(20), "               現在の使用者は[None]さんでした。");
  EXPECT_EQ(asking->row(22), "               What your name ?");

  // The save's two pauses let 1500 empty polls go by before the main menu.
  auto run = run_program(dir.path(), "44{RET}y{IDLE 1500}{IDLE 99999}");
  EXPECT_EQ(read_bytes(dir / "NOVASYS.DEF"), settings_with({{4, ""}}));
  // Rows without the user label are skipped, so without this flag the test would pass even if the
  // idle screen never came up.
  bool shown = false;
  for (const std::string& row : run->con.text_rows_utf8()) {
    if (row.find("利用者［") == std::string::npos) continue;
    shown = true;
    EXPECT_NE(row.find("利用者［］"), std::string::npos) << row;
  }
  EXPECT_TRUE(shown) << run->screen();
}

TEST(NameDialog, NamesAreStoredSoThatTheyReadBackWhole) {
  struct Case {
    const char* typed;
    const char* line;  // line 4 of the settings file
  };
  // The quotes around the name with a comma are stored as typed and dropped on reading: the file
  // holds "Smith, John" in quotes, the information screen shows it without them.
  const Case cases[] = {
      {"山田　太郎", "山田　太郎"},
      {"\"Smith, John\"", "\"Smith, John\""},
  };
  for (const Case& c : cases) {
    TempDir dir;
    prepare_workdir(dir.path());
    run_program(dir.path(), std::string("44") + c.typed + "{RET}y");
    EXPECT_EQ(read_bytes(dir / "NOVASYS.DEF"), settings_with({{4, c.line}})) << c.typed;
    // And the next start reads it whole.
    auto info = run_program(dir.path(), "2");
    EXPECT_EQ(info->row(15), std::string("     使用者氏名              = ") +
                                 (c.typed[0] == '"' ? "Smith, John" : c.typed));
  }
}

// Before any card set the labels, f8 and f10 type "Y" and "N" and no other
// function key types anything.
TEST(NameDialog, FunctionKeysAnswerTheConfirmationFromTheFirstStart) {
  struct Case {
    const char* keys;
    std::string settings;  // the settings file after the keys
  };
  // In the last case no key answers, so the script ends with the question still open and bob is
  // not saved.
  const Case cases[] = {
      {"{F8}", settings_with({{4, "bob"}})},
      {"{F10}", settings_with({})},
      {"{F1}{F2}{F3}{F4}{F5}{F6}{F7}{F9}", settings_with({})},
  };
  for (const Case& c : cases) {
    TempDir dir;
    prepare_workdir(dir.path());
    auto run = run_program(dir.path(), std::string("44bob{RET}") + c.keys);
    EXPECT_EQ(read_bytes(dir / "NOVASYS.DEF"), c.settings) << c.keys;
  }
  TempDir dir;
  prepare_workdir(dir.path());
  // An unchanged file cannot tell a no from an ignored key; the menu coming back shows that {F10}
  // really declined.
  auto declined = run_program(dir.path(), "44bob{RET}{F10}");
  expect_environment_menu(*declined);
}

TEST(NameDialog, ANameThatWouldNotReadBackIsAskedForAgain) {
  TempDir dir;
  prepare_workdir(dir.path());
  // Begins with a quote that does not enclose it.
  auto asked = run_program(dir.path(), "44\"Bob{RET}");
  EXPECT_EQ(asked->row(22), "               What your name ?");
  EXPECT_EQ(asked->row(23), "初めからやり直してください");
  auto run = run_program(dir.path(), "44\"Bob{RET}Bob{RET}y");
  // This dialog refuses with a message on the screen, where the drive dialog beeps.
  EXPECT_EQ(run->con.beep_count(), 0);
  EXPECT_EQ(read_bytes(dir / "NOVASYS.DEF"), settings_with({{4, "Bob"}}));
}

TEST(PictureDirectoryDialog, TheDirectoryIsStoredAsTyped) {
  TempDir dir;
  prepare_workdir(dir.path());
  auto asking = run_program(dir.path(), "43");
  EXPECT_EQ(asking->row(20), "               現在の収納場所は[\\]でした。");
  EXPECT_EQ(asking->row(22), "               CG directory =");
  run_program(dir.path(), "43C:\\CG\\{RET}Y");
  EXPECT_EQ(read_bytes(dir / "NOVASYS.DEF"), settings_with({{10, "C:\\CG\\"}}));
}

TEST(FrameColourDialog, ColoursAreStoredAndTheErrorPathChangesNothing) {
  struct Case {
    const char* keys;
    std::string settings;
  };
  const Case cases[] = {
      {"45", settings_with({{8, " 4 "}, {9, " 5 "}})},
      {"07", settings_with({{8, " 0 "}, {9, " 7 "}})},
      // A key that is no digit leaves its colour as it was.
      {"x2", settings_with({{9, " 2 "}})},
  };
  for (const Case& c : cases) {
    TempDir dir;
    prepare_workdir(dir.path());
    run_program(dir.path(), std::string("45") + c.keys + "y");
    EXPECT_EQ(read_bytes(dir / "NOVASYS.DEF"), c.settings) << c.keys;
  }
  // A digit above 7 in either place leads back to the menu with no confirmation. In 19 the valid 1
  // is dropped too, and the y added below falls on the menu, where letters do nothing.
  for (const char* keys : {"91", "19", "8x"}) {
    TempDir dir;
    prepare_workdir(dir.path());
    auto run = run_program(dir.path(), std::string("45") + keys);
    expect_environment_menu(*run);
    auto confirmed = run_program(dir.path(), std::string("45") + keys + "y");
    EXPECT_EQ(read_bytes(dir / "NOVASYS.DEF"), reset_settings_bytes()) << keys;
  }
}

TEST(FrameColourDialog, ShowsTheNamesOrTheKeyItself) {
  TempDir dir;
  prepare_workdir(dir.path());
  // The first 45 opens the dialog; the second gives colour 4 to the data frame and 5 to the item
  // frame.
  auto run = run_program(dir.path(), "4545");
  EXPECT_EQ(run->row(19), "               データ入力時の枠のカラー変更");
  EXPECT_EQ(run->row(20), "               データ枠の色　＝緑");
  EXPECT_EQ(run->row(21), "               項目枠の色　　＝水色");
  EXPECT_EQ(run->row(22), "");
  EXPECT_EQ(run->row(23), "               よろしければ［Ｙ］　ダメなら［Ｎ］を押して下さい。");
  EXPECT_EQ(run->con.beep_count(), 2);
  // With x there is no colour to name, so the key itself is shown, although saving would leave
  // that colour as it was.
  auto other = run_program(dir.path(), "45x6");
  EXPECT_EQ(other->row(20), "               データ枠の色　＝x");
  EXPECT_EQ(other->row(21), "               項目枠の色　　＝黄色");
}

// Declined colours are not kept: the card frames keep the colours of the
// settings (data frame 5, item frame 4).
TEST(FrameColourDialog, DecliningKeepsTheOldFrames) {
  TempDir dir;
  prepare_workdir(dir.path());
  write_bytes(dir / "00000001.B98", page_file_bytes());
  // After 45, the 12 picks colours 1 and 2, n declines, 0 returns to the main menu and 11 opens a
  // card. The card is drawn in the same run, so colours left over in memory would show, which the
  // file alone could not reveal.
  auto run = run_program(dir.path(), "4512n011");
  EXPECT_EQ(run->con.pixel(300, 64), 5) << "data frame\n" << run->screen();
  EXPECT_EQ(run->con.pixel(60, 64), 4) << "item frame";
  EXPECT_EQ(read_bytes(dir / "NOVASYS.DEF"), reset_settings_bytes());
}

TEST(ResetDialog, WritesTheResetLinesAndKeepsEveryDataFile) {
  TempDir dir;
  TempDir data;
  prepare_workdir(dir.path());
  fs::create_directory(data / "CARDS");
  // The counters here, 2 and 2, differ from the 7 and 3 on drive A, so the page figures at the end
  // tell which file was read.
  write_bytes(data / "CARDS" / "KEMO_DAT.DEF", item_label_bytes(2, 2));
  // All ten lines differ from the reset ones, so a line the reset missed would show up in the
  // comparison.
  write_bytes(dir / "NOVASYS.DEF", sjis_lines({"B:\\CARDS\\", "B", "\\CARDS\\", "Mori", "Page Off",
                                               "No", " 60 ", " 1 ", " 2 ", "C:\\"}));
  const std::string labels = item_label_bytes(7, 3, {"名前", "住所"});
  write_bytes(dir / "KEMO_DAT.DEF", labels);
  write_bytes(dir / "00000001.B98", page_file_bytes({"row one"}));
  auto asking = run_program(dir.path(), "47", {{'B', data.str()}});
  EXPECT_EQ(asking->row(19), "               現在の設定を全て初期化します。　");
  EXPECT_EQ(asking->row(20),
            "               Drive   =A:  ﾃﾞｨﾚｸﾄﾘｰ  =\\ (ｶﾚﾝﾄ)    CGﾃﾞｨﾚｸﾄﾘ =\\(ｶﾚﾝﾄ)");
  EXPECT_EQ(asking->row(21), "               使用者名=None   使用ページ=0（データは生きています）");
  EXPECT_EQ(asking->row(22), "               データ枠=水色　 項目枠    =緑");

  // The 2 after the y opens the information screen in the same run, so it shows what the running
  // program took over from the reset, not what a fresh start would read.
  auto run = run_program(dir.path(), "47y2", {{'B', data.str()}});
  EXPECT_EQ(read_bytes(dir / "NOVASYS.DEF"), reset_settings_bytes());
  EXPECT_EQ(read_bytes(dir / "KEMO_DAT.DEF"), labels);
  EXPECT_EQ(read_bytes(dir / "00000001.B98"), page_file_bytes({"row one"}));
  EXPECT_EQ(read_bytes(data / "CARDS" / "KEMO_DAT.DEF"), item_label_bytes(2, 2));
  // The counters come from the item-label file of the root of drive A.
  EXPECT_EQ(run->row(10), "     データの最大ページ　　　= 1 to 7") << run->screen();
  EXPECT_EQ(run->row(11), "     現在作業中のページ　　　=  3");
}

TEST(ColourNames, EightNamesAndNoneOutside) {
  // Names come back in Shift-JIS, so the expected text is converted before comparing.
  EXPECT_EQ(colour_name(0), sjis::lit("黒"));
  EXPECT_EQ(colour_name(5), sjis::lit("水色"));
  EXPECT_EQ(colour_name(7), sjis::lit("白"));
  // Both neighbours of the range 0 to 7 give an empty name.
  EXPECT_EQ(colour_name(8), "");
  EXPECT_EQ(colour_name(-1), "");
}

}  // namespace
}  // namespace kartello::testing
