// The help screen of the card screen and the STOP key on every screen,
// driven headless.

#include "errors/help_screen.h"

#include <gtest/gtest.h>

#include "support/program.h"

namespace kartello::testing {
namespace {

const std::string kHelpHeading = std::string(26, ' ') + "ＨＥＬＰ　ＭＥＮＵ（データ入力時）";

std::string card_row(std::string_view text) { return std::string(16, ' ') + std::string(text); }

TEST(HelpScreen, SavesTheCardFirstAndAnyKeyBringsItBackFromItsFile) {
  TempDir dir;
  prepare_workdir(dir.path());
  auto help = run_program(dir.path(), "11{RET}abc{RET}{HELP}");
  EXPECT_EQ(read_bytes(dir / "00000001.B98"), page_file_bytes({"abc"}));
  expect_screen(*help,
                {"□□□Kartello□□□    Version 4.00  Kartello for Linux",
                 "",
                 "",
                 kHelpHeading,
                 "                   DEF file =NOVASYS.DEF  &  Data DEF =KEMO_DAT.DEF",
                 "",
                 "                         スペシャルコマンド（半角時のみ作動）",
                 "",
                 "    ［Ｃ］or(f･1) ＝ページのコピー        ［Ｂ］or(f･7) ＝部分コピー",
                 "    ［Ｄ］or(f･2) ＝ページの削除          ［Ｍ］or(f･9) ＝ページのメモ入力",
                 "    ［Ｇ］or(f･3) ＝画像表示設定          ［ｽﾍﾟｰｽ］　　 ＝メモ表示",
                 "    ［Ｊ］or(f･4) ＝ページ　Ｊｕｍｐ      ［Ｌ］        ＝ページリンク設定",
                 "    ［Ｋ］or(f･5) ＝文字検索              ［＾］        ＝指定リンクへｼﾞｬﾝﾌﾟ",
                 "    ［￥］or(f･6) ＝画像表示　　　　      ［－］        ＝ﾘﾝｸしたﾍﾟｰｼﾞに戻る",
                 "",
                 "",
                 "                           通常動作時コマンド（全半角共通）",
                 "                  ［→］　　　　　＝ページを増やす",
                 "                  ［←］　　　　　＝ページを減らす（最低１ページ）",
                 "                  ［↑］　　　　　＝ボックス移動  （最低一番上）",
                 "                  ［↓］      　　＝ボックス移動　（最大一番下）",
                 "                  ［ＲＥＴＵＲＮ］＝データを入力可能にする",
                 "                  ［ＥＳＣ］　　　＝ＭＡＩＮ　ＭＥＮＵに戻る",
                 "                        (f･8) =Yes    (F･10)=No  Select Key"});
  EXPECT_EQ(help->con.cell(25, 6).colour, 3);
  EXPECT_EQ(help->con.cell(27, 16).colour, 4);
  EXPECT_EQ(help->con.cell(26, 3).colour, 6);
  EXPECT_EQ(help->con.cell(4, 8).colour, 7);
  EXPECT_EQ(help->con.pixel(10, 34), 1);
  EXPECT_EQ(help->con.pixel(0, 200), 6);

  // The key itself is used for nothing else, and f8 closes it like any key.
  for (const char* key : {"x", "{F8}", "{ESC}"}) {
    auto back = run_program(dir.path(), std::string("11{HELP}") + key);
    EXPECT_EQ(back->row(2), "PAGE = 1") << key << "\n" << back->screen();
    EXPECT_EQ(back->row(3), card_row("abc")) << key;
    EXPECT_EQ(back->con.labels(), Labels::Shown) << key;
  }
}

// End is HELP, and also the key that goes to the end of a line elsewhere:
// pressed while a row is typed it waits for RETURN, and the help screen then
// shows with the typed row saved in the card.
TEST(HelpScreen, HelpDuringTheRowInputWaitsForReturnAndKeepsTheRow) {
  TempDir dir;
  prepare_workdir(dir.path());
  auto typing = run_program(dir.path(), "11{RET}abc{HELP}def");
  EXPECT_EQ(typing->row(3), card_row("abcdef"));
  EXPECT_EQ(typing->row(23), "") << "no help yet\n" << typing->screen();
  auto help = run_program(dir.path(), "11{RET}abc{HELP}def{RET}");
  EXPECT_EQ(help->row(3), kHelpHeading);
  EXPECT_EQ(read_bytes(dir / "00000001.B98"), page_file_bytes({"abcdef"}));
}

TEST(HelpScreen, HelpDoesNothingOnTheHelpScreenAndOnTheMainMenu) {
  TempDir dir;
  prepare_workdir(dir.path());
  auto twice = run_program(dir.path(), "11{HELP}{HELP}");
  EXPECT_EQ(twice->row(3), kHelpHeading);
  auto back = run_program(dir.path(), "11{HELP}{HELP}x");
  EXPECT_EQ(back->row(2), "PAGE = 1") << "one key after two presses leaves it\n" << back->screen();

  auto menu = run_program(dir.path(), "{HELP}");
  EXPECT_EQ(menu->row(3), "");
  EXPECT_EQ(menu->con.pixel(240, 155), 1) << "the main menu stays";
  EXPECT_FALSE(fs::exists(dir / "00000002.B98"));
}

TEST(HelpScreen, TheFrameColourMovesEveryThirtyPolls) {
  struct Case {
    int polls;
    int colour;
  };
  const Case cases[] = {{29, 6}, {30, 3}, {60, 4}, {90, 5}, {120, 6}, {150, 1}, {180, 2}, {210, 3}};
  TempDir dir;
  prepare_workdir(dir.path());
  for (const Case& c : cases) {
    auto run = run_program(dir.path(), "11{HELP}{IDLE " + std::to_string(c.polls) + "}");
    EXPECT_EQ(run->con.pixel(0, 200), c.colour) << c.polls;
    EXPECT_EQ(run->con.pixel(639, 399), c.colour) << c.polls;
  }
  // The poll count goes on from one showing to the next.
  auto again = run_program(dir.path(), "11{HELP}{IDLE 20}x{HELP}{IDLE 10}");
  EXPECT_EQ(again->con.pixel(0, 200), 3);
}

TEST(StopKey, OnTheMainMenuOneShowsItAgainAndThreeEndsAfterOneKey) {
  TempDir dir;
  prepare_workdir(dir.path());
  auto box = run_program(dir.path(), "{STOP}");
  EXPECT_EQ(box->row(10), std::string(38, ' ') + "【STOP】");
  EXPECT_EQ(box->row(12), std::string(25, ' ') + "ストップキーが押されました！！");
  EXPECT_EQ(box->row(17), std::string(25, ' ') + " プログラムに戻る＝１　ＤＯＳ＝３");
  EXPECT_EQ(box->con.beep_count(), 1);

  auto again = run_program(dir.path(), "{STOP}x1");
  EXPECT_EQ(again->row(10), "") << again->screen();
  EXPECT_EQ(again->con.pixel(240, 155), 1);
  EXPECT_EQ(again->con.pixel(300, 200), 1) << "the panel, not the white box";

  auto waiting = run_program(dir.path(), "{STOP}1{STOP}3");
  EXPECT_EQ(waiting->end, RunEnd::ScriptEnded);
  EXPECT_EQ(waiting->row(13), std::string(25, ' ') + "ＭＳ－ＤＯＳに戻ります。Hit any key");
  auto ended = run_program(dir.path(), "{STOP}1{STOP}3x");
  EXPECT_EQ(ended->end, RunEnd::ProgramEnd);
}

// The menus and the screens reached from the main menu show the STOP box,
// and its "1" the main menu; from the data menu on STOP only buzzes.
TEST(StopKey, TheMenuScreensShowTheStopBoxAndTheCardScreensBuzz) {
  TempDir dir;
  prepare_workdir(dir.path());
  write_bytes(dir / "KEMO_DIR.DEF", "\\D\\@@@deck\r\n");
  for (const char* screen : {"2", "4", "41", "43", "44", "45", "47", "42", "421", "423"}) {
    auto box = run_program(dir.path(), std::string(screen) + "{STOP}");
    // Drawn over the screen it interrupts, whose text stays beside it.
    EXPECT_TRUE(box->row(10).ends_with("【STOP】")) << screen << "\n" << box->screen();
    EXPECT_TRUE(box->row(17).ends_with(" プログラムに戻る＝１　ＤＯＳ＝３")) << screen;
    EXPECT_EQ(box->con.pixel(300, 151), 7) << screen;
    auto menu = run_program(dir.path(), std::string(screen) + "{STOP}1");
    EXPECT_EQ(menu->row(10), "") << screen;
    EXPECT_EQ(menu->con.pixel(240, 155), 1) << screen << ": the main menu";
    EXPECT_EQ(read_bytes(dir / "NOVASYS.DEF"), reset_settings_bytes()) << screen;
  }
  // The data menu, the cards, the caption editor, and the dialogs of the
  // card commands: delete, copy, partial copy, jump, link, memo, picture.
  for (const char* screen : {"1", "11", "15", "13", "11{HELP}", "11d", "11c", "11b", "11j", "11l",
                             "11m", "11 ", "11g"}) {
    auto run = run_program(dir.path(), std::string(screen) + "{STOP}");
    EXPECT_EQ(run->con.buzzer_switch_count(), 24) << screen;
    EXPECT_EQ(run->row(10).find("【STOP】"), std::string::npos) << screen;
  }
}

// STOP, then "1", leaves the damaged-settings screen for the main menu before
// any captions were loaded. The deck's item-label file must keep its
// captions and counters when a card is then left with ESC.
TEST(StopKey, LeavingTheDamagedSettingsScreenNeverEmptiesTheDecksCaptions) {
  TempDir dir;
  write_bytes(dir / "NOVASYS.DEF", "");
  write_bytes(dir / "KEMO_DAT.DEF", item_label_bytes(4, 3, {"名前", "住所"}));
  write_bytes(dir / "00000003.B98", page_file_bytes({"third"}));
  auto run = run_program(dir.path(), "{STOP}111{ESC}");
  EXPECT_EQ(read_bytes(dir / "KEMO_DAT.DEF"), item_label_bytes(4, 3, {"名前", "住所"}))
      << run->screen();
  EXPECT_EQ(read_bytes(dir / "00000003.B98"), page_file_bytes({"third"}));
}

}  // namespace
}  // namespace kartello::testing
