#include "printing/page_printing.h"

#include <cmath>

#include "cards/captions.h"
#include "errors/locations.h"
#include "platform/keys.h"
#include "platform/sjis.h"
#include "printing/print_layout.h"
#include "printing/print_run.h"
#include "shell/deck_hold.h"
#include "shell/dialogs.h"
#include "store/page_format.h"

namespace kartello {

namespace {

using sjis::lit;

constexpr ReadSteps kPageSteps{kPrintPageOpen, kPrintPageRead, kPrintPageClose};
constexpr int kBlue = 1;
constexpr int kRed = 2;
constexpr int kGreen = 4;
constexpr int kYellow = 6;
constexpr int kWhite = 7;

// The screen of the range and the run: the window below row 1, filled blue
// with a yellow outline.
void print_screen_frame(Console& con) {
  con.clear_all();
  con.set_text_window(2, Labels::Hidden);
  con.fill_box(0, 32, 639, 399, kBlue);
  con.box(0, 32, 639, 399, kYellow);
}

void blank_from_col_1(Console& con, int row) {
  con.locate(1, row);
  con.print_blanks(78);
}

// A range the run can print from: the end no higher than the highest page,
// and whole numbers from 1 on, so that every page in it has a file name.
// A start above the end is no error; it prints nothing.
bool range_is_printable(double SP, double EP, double MPAGE) {
  const auto whole = [](double n) { return std::isfinite(n) && n == std::floor(n); };
  return EP <= MPAGE && SP >= kFirstPage && whole(SP) && whole(EP);
}

// The closing message; ends at the main menu.
Screen close_print_run(App& app) {
  Console& con = app.con;
  con.print({""});
  con.print({""});
  con.print({lit("指定ページ印刷を終了しました。　何かキーを押して下さい！！")}, LineEnd::Stay);
  con.wait_any_key();
  con.set_text_window(1, Labels::Hidden);
  return Screen::MENU;
}

}  // namespace

Screen PR_OUT2(App& app) {
  Console& con = app.con;
  State& st = app.st;
  print_screen_frame(con);
  con.locate(0, 1);
  con.print({lit("指定行印刷モード：印刷したい行を選んで下さい。"), lit("（決定＝［Ｇ］キー）")});
  // The print selection alone: the other selection modes stay off, so the
  // screen's keys act for printing.
  set_selection(st, Selection::Print);
  st.PR.clear();
  return Screen::WAKU;
}

Screen PR_OUT(App& app) {
  Console& con = app.con;
  State& st = app.st;
  print_screen_frame(con);
  if (st.BPR() == 1) {
    print_at(con, 1, 3, lit("指定ページ［指定行］印刷"));
    clear_message_line(con);
    print_at(con, 0, 1, lit("指定行印刷"));
  } else {
    print_at(con, 1, 3, lit("指定ページ［全行］  印刷"));
  }

  print_at(con, 1, 5, lit("印刷開始ページを入力して下さい｡ Min= 1"));
  con.locate(1, 6);
  st.print.SP = con.number_input("Start page =");
  con.locate(1, 7);
  con.print({lit("印刷終了ページを入力して下さい｡ MAX="), st.MPAGE});
  con.locate(1, 8);
  st.print.EP = con.number_input("End   page =");
  for (int row = 5; row <= 8; ++row) blank_from_col_1(con, row);

  if (!range_is_printable(st.print.SP, st.print.EP, static_cast<double>(st.MPAGE))) {
    con.beep();
    con.print({""});
    con.print({lit("番号指定エラー!")});
    return close_print_run(app);
  }

  print_at(con, 1, 6, lit("開始ページ　＝") + full_width_number(st.print.SP));
  print_at(con, 1, 7, lit("終了ページ　＝") + full_width_number(st.print.EP));
  print_at(con, 1, 9, lit("以上で実行してもかまいませんか？　［Ｙ／Ｎ］"));
  if (ask_yes_no(con, OtherKeys::Ignored) == Answer::Yes) return Screen::PR_START;
  con.clear_all();
  return Screen::MENU;
}

Screen PR_START(App& app) {
  Console& con = app.con;
  State& st = app.st;
  // The run creates the missing pages it prints: it holds the deck until
  // the main menu.
  if (!hold_data_directory(app)) return Screen::MENU;
  blank_from_col_1(con, 9);
  print_at(con, 1, 9, lit("ただ今印刷中です、、、、、、"));

  PrintRun run;
  run.SP = st.print.SP;
  run.EP = st.print.EP;
  run.sheets = {st.AP, st.KP, st.NP};
  run.chosen_rows = st.BPR() == 1;
  for (int r = 1; r <= kCardRows; ++r) {
    run.marked[r] = st.PR[r] == 1;
    run.captions[r] = st.MEMM[r];
  }
  PrintRunSteps steps;
  steps.read_page = [&](double d, int& held) {
    return read_page(app.files, page_file_name(st.DD, d, ".B98", kPrintPageName), kPageSteps, held);
  };
  steps.printed = [&](const std::string& text) { con.print({text}); };
  steps.fed = [&](SheetFeed feed) {
    const bool row = feed == SheetFeed::RowNext;
    con.set_colour(row ? kRed : kGreen);
    con.print({row ? "Page next!!" : "Next page"});
    con.set_colour(kWhite);
  };
  steps.stop_asked = [&] { return con.check_key() == kEsc; };
  steps.card_done = [&] {
    for (int t = 1; t <= kPageRows; ++t) st.MEMO[t].clear();
  };
  print_pages(app.printer, run, steps);
  // The job is over only when the printer has taken it: a failing command
  // shows its error instead of the closing message.
  app.printer.finish(kPrintJobEnd);
  return close_print_run(app);
}

}  // namespace kartello
