#include "cards/delete_copy.h"

#include <string>
#include <string_view>

#include "cards/captions.h"
#include "cards/card_layout.h"
#include "cards/card_screen.h"
#include "cards/commands.h"
#include "cards/page_load.h"
#include "errors/locations.h"
#include "platform/keys.h"
#include "platform/sjis.h"
#include "shell/dialogs.h"
#include "store/page_format.h"

namespace kartello {

namespace {

using sjis::lit;

constexpr ReadSteps kTargetSteps{kCopyTargetOpen, kCopyTargetRead, kCopyTargetClose};

// Both copies start from the card on screen: its 20 rows and its picture
// command. The link is never copied.
void fill_copy_buffer(State& st) {
  for (int t = 1; t <= kPictureRow; ++t) st.copy.CMEMO[t] = st.MEMO[t];
  st.copy.CMEMO[kLinkRow].clear();
}

// The target line under the copy's message: "PAGE =" and the target.
void show_target_number(App& app) {
  app.con.locate(0, 2);
  app.con.print({"PAGE =", app.st.PAGE});
}

enum class TargetKey { Confirm, Leave, Moved };

// Polls for the keys of a target choice: RETURN confirms the target on
// screen, ESC leaves, the arrows step to the page before or after (up to
// `highest`) and show it. Other keys are ignored.
TargetKey step_to_target(App& app, long highest) {
  Console& con = app.con;
  State& st = app.st;
  for (;;) {
    const std::string key = con.poll_key();
    if (key == kReturn) return TargetKey::Confirm;
    if (key == kEsc) return TargetKey::Leave;
    if (key == kLeft && st.PAGE > kFirstPage) {
      st.PAGE -= 1;
      show_target_page(app);
      return TargetKey::Moved;
    }
    if (key == kRight && st.PAGE < highest) {
      st.PAGE += 1;
      show_target_page(app);
      return TargetKey::Moved;
    }
  }
}

Answer confirm_target(Console& con) {
  clear_message_line(con);
  print_at(con, 0, 1, lit("このページに複写してもよろしいですか？［Ｙ／Ｎ］"));
  return ask_yes_no(con, OtherKeys::Decline);
}

// Writes the target with the rows now in MEMO, at once, and shows it again
// as its file holds it.
void write_target(App& app) {
  PW(app, Rows::Emptied);
  show_target_page(app);
}

}  // namespace

void show_target_page(App& app) {
  Console& con = app.con;
  State& st = app.st;
  con.clear_text();
  if (st.PAGE > st.MPAGE) st.MPAGE = st.PAGE;
  const PageRows rows =
      read_page(app.files, page_file_name(st.DD, st.PAGE, ".B98", kCopyTargetName), kTargetSteps);
  for (int t = 1; t <= kPageRows; ++t) st.MEMO[t] = rows[t];
  // Every caption, whether or not the file holds its row: the target stands
  // in the card's layout like any page.
  for (int t = 1; t <= kCardRows; ++t) {
    show_card_row(con, t, st.MEMO[t]);
    show_caption(con, t, st.MEMM[t]);
  }
}

Screen DL(App& app) {
  Console& con = app.con;
  State& st = app.st;
  con.set_colour(3);
  drop_label_tail(con);
  print_at(con, 0, 1, lit("このページを削除しますか？［Ｙ／Ｎ］（復活は出来ない）"));
  con.set_colour(7);
  // Declining shows the card again from memory, so that rows typed since
  // the last save stay; nothing is read or written.
  if (ask_yes_no(con, OtherKeys::Decline) == Answer::No) return Screen::DATA_INPUT;
  con.beep();
  con.set_colour(2);
  clear_message_line(con);
  print_at(con, 0, 1, lit("復活できません！削除しても良いですか？［Ｙ／Ｎ］"));
  con.set_colour(7);
  if (ask_yes_no(con, OtherKeys::Decline) == Answer::No) return Screen::DATA_INPUT;
  // The emptied card reaches its file with the next page save.
  for (int t = 1; t <= kPageRows; ++t) st.MEMO[t].clear();
  return Screen::DATA_INPUT;
}

Screen PAGE_COPY(App& app) {
  Console& con = app.con;
  State& st = app.st;
  fill_copy_buffer(st);
  for (;;) {
    clear_message_line(con);
    print_at(con, 0, 1, lit("このページを複写します。ページを選んで下さい！（連続）"));
    show_target_number(app);
    const TargetKey key = step_to_target(app, kLastPage);
    if (key == TargetKey::Leave) return Screen::PAGE_NEXT;
    if (key == TargetKey::Moved) continue;
    // Declined: the target stays on screen with its rows in memory.
    if (confirm_target(con) == Answer::No) return Screen::DATA_INPUT;
    for (int t = 1; t <= kPageRows; ++t) st.MEMO[t] = st.copy.CMEMO[t];
    write_target(app);
  }
}

Screen BUBU_COPY(App& app) {
  Console& con = app.con;
  State& st = app.st;
  set_selection(st, Selection::Copy);
  fill_bar_box(con, st.YY, 0);
  fill_copy_buffer(st);
  st.BC.clear();
  clear_message_line(con);
  print_at(con, 0, 1,
           lit("ページを部分複写します。複写する項目を選択して下さい（［Ｇ］キーで決定）"));
  return Screen::WAKU_SELECT;
}

Screen BUN_COPY(App& app) {
  Console& con = app.con;
  State& st = app.st;
  for (;;) {
    con.set_colour(3);
    clear_message_line(con);
    print_at(con, 0, 1, lit("選択された部分を複写します（入力最大ページまで連続可）"));
    con.set_colour(7);
    show_target_number(app);
    const TargetKey key = step_to_target(app, st.MPAGE);
    if (key == TargetKey::Leave) return Screen::PAGE_NEXT;
    if (key == TargetKey::Moved) continue;
    if (confirm_target(con) == Answer::No) return Screen::PAGE_NEXT;
    // Only the marked rows; the target keeps its other rows, its picture
    // command and its link.
    for (int Z = 1; Z <= kCardRows; ++Z) {
      if (st.BC[Z] == 1) st.MEMO[Z] = st.copy.CMEMO[Z];
    }
    write_target(app);
  }
}

}  // namespace kartello
