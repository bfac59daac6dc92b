#include "errors/error_screens.h"

#include <string>

#include "platform/sjis.h"
#include "settings/settings_file.h"
#include "shell/dialogs.h"

namespace kartello {

namespace {

using sjis::lit;

// The boxed report of the damaged-settings screen and the general error
// screen: the doubled warning box, red text, and the buzzer as an alarm.
void alarm_box(App& app) {
  warning_box(app.con, 449, Outline::Double);
  app.con.set_colour(2);
  STOP_2(app);
}

// The one-line message of the four common file failures, or nullptr.
const char* bar_message(int code) {
  switch (code) {
    case 70:
      return "ドライブが存在しません！設定しなおして下さい！";
    case 61:
      return "ディスクが書き込み禁止です。書き込み可にして！";
    case 56:
      return "ディレクトリーが存在しません！ＭＤで作ってね！";
    case 53:
      return "ファイルが行方不明なのだ！設定しなおしてね！！";
    default:
      return nullptr;
  }
}

// The STOP box; returns on "1" (back to the program), ends the program on "3".
void stop_dialog(App& app) {
  Console& con = app.con;
  con.beep();
  warning_box(con, 479);
  con.set_colour(2);
  print_at(con, 38, 10, lit("【STOP】"));
  con.set_colour(0);
  print_at(con, 25, 12, lit("ストップキーが押されました！！"));
  print_at(con, 25, 13, lit("作業を終えてＤＯＳに戻りますか？"));
  print_at(con, 25, 14, lit("（このままの終了ではデータの保証"));
  print_at(con, 25, 15, lit("は出来ません）通常の終了方法を！"));
  print_at(con, 25, 17, lit(" プログラムに戻る＝１　ＤＯＳ＝３"));
  con.set_colour(7);

  if (choose_1_or_3(con) == "3") DOS_R(app);
}

}  // namespace

Screen ERR_1(App& app) {
  Console& con = app.con;
  con.clear_all();
  app.files.abandon_all();
  app.route = ErrorRoute::General;

  alarm_box(app);
  print_at(con, 37, 10, lit("【！】"));
  con.set_colour(0);
  print_at(con, 25, 12, lit("データベースのＤＥＦファイルが"));
  print_at(con, 25, 13, lit("破壊もしくは見つかりません！！"));
  print_at(con, 25, 14, lit("（新規を除く）新たにＤＥＦファ"));
  print_at(con, 25, 15, lit("ィルを作りますか？"));
  print_at(con, 25, 17, lit("　作成＝１　ＤＯＳに戻る＝３"));
  con.set_colour(7);

  // No settings are loaded yet: going back to the program after STOP means
  // this screen, never the main menu.
  con.set_stop_handler([&app] {
    stop_dialog(app);
    throw ScreenJump{Screen::ERR_1};
  });
  const std::string choice = choose_1_or_3(con);
  con.set_stop_handler([&app] { STOP_1(app); });
  if (choice == "3") return Screen::DOS_R;
  apply_reset_settings(app.st);
  return Screen::DEF_MAKE;
}

Screen ERR_2(App& app) {
  Console& con = app.con;
  // The abandoned work may have left files open; closing them (without
  // writing, so their old content stays whole) keeps the next open of the
  // same number from failing as well.
  app.files.abandon_all();

  if (const char* message = bar_message(app.err_code)) {
    message_bar(con, 2, 2, 18, lit(message));
    con.wait_any_key();
    con.set_colour(7);
    return Screen::MENU;
  }

  alarm_box(app);
  print_at(con, 35, 10, lit("【ERROR!】"));
  con.set_colour(0);
  print_at(con, 25, 12, lit("プログラム上にエラーが発生しま"));
  print_at(con, 25, 13, lit("した。全ての環境をテストして、"));
  print_at(con, 25, 14, lit("再発生の際には連絡して下さい。"));
  con.locate(25, 15);
  con.print({"   ERR =", app.err_code, "  ERL=", app.err_location});
  print_at(con, 25, 17, " return Menu=1  return DOS =3");
  con.set_colour(7);

  if (choose_1_or_3(con) == "3") return Screen::DOS_R;
  return Screen::MENU;
}

Screen DOS_R(App& app) {
  Console& con = app.con;
  con.clear_all();
  con.locate(25, 13);
  con.print({lit("ＭＳ－ＤＯＳに戻ります。Hit any key")}, LineEnd::Stay);
  con.wait_any_key();
  throw ProgramEnd{};
}

void STOP_1(App& app) {
  stop_dialog(app);
  throw ScreenJump{Screen::MENU};
}

void STOP_2(App& app) {
  for (int i = 0; i < 12; ++i) {
    app.con.buzzer(true);
    app.con.buzzer(false);
  }
}

}  // namespace kartello
