#include "errors/help_screen.h"

#include "cards/page_load.h"
#include "platform/sjis.h"
#include "shell/dialogs.h"

namespace kartello {

namespace {

using sjis::lit;

// Polls between two colours of the frame.
constexpr long kPollsPerColour = 30;

struct HelpText {
  int col, row;
  const char* text;
};

// The commands, left and right column; rows 8-13 work only with half-width
// input, rows 17-23 in both modes.
constexpr HelpText kCommands[] = {
    {4, 8, "［Ｃ］or(f･1) ＝ページのコピー"},
    {42, 8, "［Ｂ］or(f･7) ＝部分コピー"},
    {4, 9, "［Ｄ］or(f･2) ＝ページの削除"},
    {42, 9, "［Ｍ］or(f･9) ＝ページのメモ入力"},
    {4, 10, "［Ｇ］or(f･3) ＝画像表示設定"},
    {42, 10, "［ｽﾍﾟｰｽ］　　 ＝メモ表示"},
    {4, 11, "［Ｊ］or(f･4) ＝ページ　Ｊｕｍｐ"},
    {42, 11, "［Ｌ］        ＝ページリンク設定"},
    {4, 12, "［Ｋ］or(f･5) ＝文字検索"},
    {42, 12, "［＾］        ＝指定リンクへｼﾞｬﾝﾌﾟ"},
    {4, 13, "［￥］or(f･6) ＝画像表示　　　　"},
    {42, 13, "［－］        ＝ﾘﾝｸしたﾍﾟｰｼﾞに戻る"},
    {18, 17, "［→］　　　　　＝ページを増やす"},
    {18, 18, "［←］　　　　　＝ページを減らす（最低１ページ）"},
    {18, 19, "［↑］　　　　　＝ボックス移動  （最低一番上）"},
    {18, 20, "［↓］      　　＝ボックス移動　（最大一番下）"},
    {18, 21, "［ＲＥＴＵＲＮ］＝データを入力可能にする"},
    {18, 22, "［ＥＳＣ］　　　＝ＭＡＩＮ　ＭＥＮＵに戻る"},
    {18, 23, "      (f･8) =Yes    (F･10)=No  Select Key"},
};

void draw_frame(Console& con, int colour) { con.box(0, 32, 639, 399, colour); }

}  // namespace

void HELP_1(App& app) {
  Console& con = app.con;
  con.set_help_trap(TrapState::Off);
  PW(app, Rows::Emptied);
  // The card is in its file now and MEMO is empty: closing the program on
  // the help screen must not save it again.
  con.set_close_handler([] { throw ProgramEnd{}; });

  con.clear_all();
  con.set_text_window(1, Labels::Hidden);
  for (int y = 32; y <= 398; y += 2) con.line(0, y, 639, y, 1);
  draw_frame(con, 6);

  con.set_colour(6);
  print_at(con, 26, 3, lit("ＨＥＬＰ　ＭＥＮＵ（データ入力時）"));
  con.set_colour(7);
  print_at(con, 19, 4, "DEF file =NOVASYS.DEF  &  Data DEF =KEMO_DAT.DEF");
  int colour_counter = 1;
  con.set_colour(3);
  print_at(con, 25, 6, lit("スペシャルコマンド（半角時のみ作動）"));
  con.set_colour(4);
  print_at(con, 27, 16, lit("通常動作時コマンド（全半角共通）"));
  con.set_colour(7);
  for (const HelpText& line : kCommands) print_at(con, line.col, line.row, lit(line.text));

  long& polls = app.st.help.polls;
  while (!con.poll_any_key()) {
    if (++polls < kPollsPerColour) continue;
    polls = 0;
    ++colour_counter;
    draw_frame(con, colour_counter % 6 + 1);
  }
  con.clear_all();
  con.set_text_window(1, Labels::Shown);
  throw ScreenJump{Screen::PAGE_NEXT};
}

}  // namespace kartello
