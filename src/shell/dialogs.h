#pragma once
// The small screen idioms every screen family shares: the message line, the
// white message bar, the warning box, the settings dialog frame, the yes/no
// question, the 1-or-3 choice, the sub-menu panel and the polls that drop a
// function key's label.

#include <initializer_list>
#include <span>
#include <string>
#include <string_view>

#include "platform/console.h"
#include "shell/app.h"

namespace kartello {

// Row 1, the message line, emptied by 79 blanks at (0,1); the cursor stays
// after them.
inline constexpr int kMessageLineCols = 79;
void clear_message_line(Console& con);

// The one-line message bar (100,190)-(539,210) filled white with an outline
// in `outline`, and `text` in colour `text_colour` at (`col`, 12), ending its
// line. The text colour stays set.
void message_bar(Console& con, int outline, int text_colour, int col, std::string_view text);

// The warning box (190,150)-(`right_x`,300) filled white with a red outline;
// with Outline::Double a second red outline one pixel outside it.
enum class Outline { Single, Double };
void warning_box(Console& con, int right_x = 449, Outline outline = Outline::Single);

// The dialog frame of the settings screens: the box (100,300)-(539,399)
// filled blue with a yellow outline; the dialogs write at column 15 of rows
// 19 to 23.
void settings_dialog_frame(Console& con);
// Takes the settings dialog away: the box filled black.
void hide_settings_dialog(Console& con);

// The keys that answer a confirmation: "y", "Y" and "ﾝ" accept; "n", "N" and
// "ﾐ" decline (the kana lock turns the Y and N keys into ﾝ and ﾐ; f8 and f10
// type "Y" and "N").
bool is_yes_key(std::string_view key);
bool is_no_key(std::string_view key);

enum class Answer { Yes, No };
// What other keys do at a question: nothing (the question polls on), or
// decline, as some screens have it.
enum class OtherKeys { Ignored, Decline };
// Polls until the question is answered.
Answer ask_yes_no(Console& con, OtherKeys others);

// "よろしければ［Ｙ］　ダメなら［Ｎ］を押して下さい。" at (`col`, `row`), then the
// question with other keys ignored.
Answer confirm_at(Console& con, int col, int row);

// Polls until one of `keys` is pressed (a "Hit RETURN key" wait); other
// keys are ignored.
void wait_for_one_of(Console& con, std::initializer_list<std::string_view> keys);

// Polls until "1" or "3" is pressed and returns it; other keys are ignored.
std::string choose_1_or_3(Console& con);

// One row of a sub-menu panel: the key that chooses it, its caption (UTF-8)
// and the screen it leads to. A row without a key is an empty line.
struct MenuChoice {
  std::string_view key;
  const char* caption = "";
  Screen next = Screen::MENU;
};

// A sub-menu panel over the main menu: the box (272,201)-(446,`bottom_y`)
// filled blue with a yellow outline, and the captions from row 13 at column
// 35, one a row.
void draw_sub_menu(Console& con, int bottom_y, std::span<const MenuChoice> rows);
// Polls until the key of one of `rows` is pressed and returns that row; ESC
// chooses the row of "0" (the way back to the main menu). Other keys are
// ignored.
const MenuChoice& choose_from_sub_menu(Console& con, std::span<const MenuChoice> rows);
// The panel, then the screen of the row chosen.
Screen sub_menu(Console& con, int bottom_y, std::span<const MenuChoice> rows);

// The seven polls that drop the rest of a function key's label (at most six
// characters) before a routine entered by that key polls for its own keys.
void drop_label_tail(Console& con);

// Prints `text` at (`col`, `row`) and ends the line.
void print_at(Console& con, int col, int row, std::string_view text);

// Prints `before`, `value` and `after` at the cursor and ends the line, with
// `value` cut at a whole character so that all three end by `last_col`: a
// value of any length stays on its row and never scrolls the window.
void print_fitted(Console& con, std::string_view before, std::string_view value,
                  std::string_view after = {}, int last_col = Console::kCols - 1);

}  // namespace kartello
