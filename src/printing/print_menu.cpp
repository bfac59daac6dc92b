#include "printing/print_menu.h"

#include "platform/sjis.h"
#include "printing/page_printing.h"
#include "settings/settings_file.h"
#include "shell/dialogs.h"

namespace kartello {

namespace {

using sjis::lit;

constexpr int kDialogCol = 15;

// Blanks rows 19 to 21 of the settings dialog from column 1.
void blank_dialog_rows(Console& con) {
  for (int row = 19; row <= 21; ++row) {
    con.locate(1, row);
    con.print_blanks(79);
  }
}

// Asks a yes/no question that only "y" and "Y" answer yes; an echo shows
// the answer of the y and n keys, other keys show nothing and count as no.
bool ask_printer_option(Console& con, int row, const char* question) {
  con.locate(kDialogCol, row);
  con.print({lit(question)}, LineEnd::Stay);
  const std::string key = con.wait_key();
  const bool yes = key == "y" || key == "Y";
  if (yes) con.print({"Yes!"}, LineEnd::Stay);
  if (key == "n" || key == "N") con.print({"No !"}, LineEnd::Stay);
  return yes;
}

}  // namespace

Screen OP(App& app) {
  Console& con = app.con;
  end_selection(app.st, Selection::Print);
  static constexpr MenuChoice kChoices[] = {
      {"1", "ページ印刷　　　＝１", Screen::PR_OUT}, {"2", "指定行印刷　　　＝２", Screen::PR_OUT2},
      {"3", "プリンター設定　＝３", Screen::PR_SET}, {},
      {"7", "初期設定に戻す　＝７", Screen::PR_C},   {},
      {"0", "メインメニュー　＝０", Screen::MENU},   {}};
  return sub_menu(con, 329, kChoices);
}

Screen PR_SET(App& app) {
  Console& con = app.con;
  State& st = app.st;
  settings_dialog_frame(con);
  blank_dialog_rows(con);
  print_at(con, kDialogCol, 19, lit("プリンター設定を行います。（簡易設定しか出来ません）"));
  con.locate(kDialogCol, 20);
  // Any number is taken as typed: no range is checked.
  const double lines = con.number_input(lit("１ページの縦行数は何行ですか？"));
  const bool page_numbers = ask_printer_option(con, 21, "ページナンバーを印刷しますか？[Yes/No] ");
  const bool page_feeds =
      ask_printer_option(con, 22, "１ｐａｇｅごとに、改ページしますか？ [Yes/No] ");
  if (confirm_at(con, kDialogCol, 23) == Answer::No) {
    con.clear_text();
    return Screen::MENU;
  }
  st.AP = lines;
  st.KP = page_feeds ? "Page on" : "Page Off";
  st.NP = page_numbers ? "Yes" : "No";
  return Screen::DEF_MAKE;
}

Screen PR_C(App& app) {
  Console& con = app.con;
  State& st = app.st;
  settings_dialog_frame(con);
  blank_dialog_rows(con);
  print_at(con, kDialogCol, 19, lit("プリンター設定（初期化）"));
  print_at(con, kDialogCol, 20, lit("全てのプリンター設定を初期化します。"));
  print_at(con, kDialogCol, 21, lit("１ページ行数＝５６行"));
  print_at(con, kDialogCol, 22, lit("改ページ　　＝ＯＮ　　 ページナンバー＝ＯＮ"));
  if (confirm_at(con, kDialogCol, 23) == Answer::No) {
    con.clear_text();
    hide_settings_dialog(con);
    return Screen::OP;
  }
  st.AP = 56;
  st.KP = "Page on";
  st.NP = "Yes";
  return Screen::DEF_MAKE;
}

}  // namespace kartello
