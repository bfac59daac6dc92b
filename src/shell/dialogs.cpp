/*
 * Draws the boxes, panels and prompts the screens share, and polls for the keys that answer them.
 * Boxes take pixel coordinates while text takes columns and rows, so the two must be moved
 * together. An empty string from poll_key means no key yet, and the waiting loops have no time
 * limit.
 */
#include "shell/dialogs.h"

#include "platform/keys.h"
#include "platform/sjis.h"

namespace kartello {

namespace {

constexpr int kMessageRow = 1;
constexpr int kBarRow = 12;
constexpr int kLabelTailPolls = 7;
constexpr int kSubMenuCol = 35;

}  // namespace

void clear_message_line(Console& con) {
  con.locate(0, kMessageRow);
  con.print_blanks(kMessageLineCols);
}

void message_bar(Console& con, int outline, int text_colour, int col, std::string_view text) {
  // Fill before outline: both cover the same rectangle, so the reverse order would paint over the
  // outline.
  con.fill_box(100, 190, 539, 210, 7);
  con.box(100, 190, 539, 210, outline);
  con.set_colour(text_colour);
  print_at(con, col, kBarRow, text);
}

void draw_sub_menu(Console& con, int bottom_y, std::span<const MenuChoice> rows) {
  con.fill_box(272, 201, 446, bottom_y, 1);
  con.box(272, 201, 446, bottom_y, 6);
  // The row is set once; each print ends its line and so moves down. The 35 blanks bring a caption
  // to its column, and a row without a key prints an empty line.
  con.locate(0, 13);
  for (const MenuChoice& row : rows) {
    if (!row.key.empty()) con.print_blanks(kSubMenuCol);
    con.print({row.key.empty() ? std::string() : sjis::lit(row.caption)});
  }
}

// The result refers into `rows`, so the caller's array must outlive its use.
const MenuChoice& choose_from_sub_menu(Console& con, std::span<const MenuChoice> rows) {
  for (;;) {
    const std::string key = con.poll_key();
    for (const MenuChoice& row : rows) {
      // Without this skip, a poll that finds no key would equal the empty key of a spacer row and
      // choose it at once.
      if (row.key.empty()) continue;
      if (key == row.key || (key == kEsc && row.key == "0")) return row;
    }
  }
}

Screen sub_menu(Console& con, int bottom_y, std::span<const MenuChoice> rows) {
  draw_sub_menu(con, bottom_y, rows);
  return choose_from_sub_menu(con, rows).next;
}

void warning_box(Console& con, int right_x, Outline outline) {
  con.fill_box(190, 150, right_x, 300, 7);
  con.box(190, 150, right_x, 300, 2);
  if (outline == Outline::Double) con.box(189, 149, right_x + 1, 301, 2);
}

void settings_dialog_frame(Console& con) {
  con.fill_box(100, 300, 539, 399, 1);
  con.box(100, 300, 539, 399, 6);
}

void hide_settings_dialog(Console& con) { con.fill_box(100, 300, 539, 399, 0); }

bool is_yes_key(std::string_view key) {
  static const std::string kana_yes = sjis::lit("ﾝ");
  return key == "y" || key == "Y" || key == kana_yes;
}

bool is_no_key(std::string_view key) {
  static const std::string kana_no = sjis::lit("ﾐ");
  return key == "n" || key == "N" || key == kana_no;
}

Answer ask_yes_no(Console& con, OtherKeys others) {
  for (;;) {
    const std::string key = con.poll_key();
    // Must come before the test for other keys: under Decline, a poll without a key would
    // otherwise answer No.
    if (key.empty()) continue;
    if (is_yes_key(key)) return Answer::Yes;
    if (is_no_key(key) || others == OtherKeys::Decline) return Answer::No;
  }
}

Answer confirm_at(Console& con, int col, int row) {
  con.locate(col, row);
  con.print({sjis::lit("よろしければ［Ｙ］　ダメなら［Ｎ］を押して下さい。")});
  return ask_yes_no(con, OtherKeys::Ignored);
}

void wait_for_one_of(Console& con, std::initializer_list<std::string_view> keys) {
  for (;;) {
    const std::string key = con.poll_key();
    for (std::string_view wanted : keys) {
      if (key == wanted) return;
    }
  }
}

std::string choose_1_or_3(Console& con) {
  for (;;) {
    std::string key = con.poll_key();
    if (key == "1" || key == "3") return key;
  }
}

void drop_label_tail(Console& con) { con.discard_keys(kLabelTailPolls); }

void print_at(Console& con, int col, int row, std::string_view text) {
  con.locate(col, row);
  con.print({text});
}

void print_fitted(Console& con, std::string_view before, std::string_view value,
                  std::string_view after, int last_col) {
  // Sizes in bytes serve as columns, as Shift-JIS text allows. With last_col 79, the cursor at 10,
  // four bytes before and two after, the value gets 80 - 10 - 6 = 64 columns.
  const int room = last_col + 1 - con.cursor_col() - static_cast<int>(before.size() + after.size());
  con.print({before, sjis::clip_to_cols(value, room), after});
}

}  // namespace kartello
