#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "cards/card_indicators.h"
#include "cards/card_layout.h"
#include "cards/card_screen.h"
#include "cards/commands.h"
#include "cards/memo.h"
#include "cards/page_load.h"
#include "platform/keys.h"
#include "platform/sjis.h"
#include "shell/item_label_screens.h"
#include "store/page_format.h"

namespace kartello {

namespace {

using sjis::lit;

// The row cell is 64 columns wide; a full-width character takes two bytes
// and two columns.
constexpr std::size_t kRowLimitBytes = 64;

// The letters of a command in both cases and the half-width kana the same
// key types in kana mode.
struct CommandKeys {
  std::string a, b, c;
  bool matches(const std::string& key) const {
    return !key.empty() && (key == a || key == b || key == c);
  }
};

struct KeyTable {
  CommandKeys remove{"d", "D", lit("ｼ")};
  CommandKeys copy{"c", "C", lit("ｿ")};
  CommandKeys partial_copy{"b", "B", lit("ｺ")};
  CommandKeys memo{"m", "M", lit("ﾓ")};
  CommandKeys picture_command{"g", "G", lit("ｷ")};
  CommandKeys go_back{"-", "=", lit("ﾎ")};
  CommandKeys follow_link{"^", lit("ﾍ"), {}};
  CommandKeys search{"k", "K", lit("ﾉ")};
  CommandKeys link_dialog{"l", "L", lit("ﾘ")};
  CommandKeys jump{"j", "J", lit("ﾏ")};
};

const KeyTable& key_table() {
  static const KeyTable table;
  return table;
}

// While the key loop runs, closing the window or the terminal does what ESC
// does (save the page and the item labels), then ends the program. Once a
// leaving key has saved the page, MEMO no longer holds it, so from then on a
// close writes only the item labels.
class SaveOnClose {
 public:
  explicit SaveOnClose(App& app) : app_(app), page_saved_(std::make_shared<bool>(false)) {
    App* program = &app;
    std::shared_ptr<bool> saved = page_saved_;
    app.con.set_close_handler([program, saved] {
      if (!*saved) {
        PW(*program, Rows::Emptied);
        *saved = true;
      }
      write_item_labels(*program);
      throw ProgramEnd{};
    });
  }
  SaveOnClose(const SaveOnClose&) = delete;
  SaveOnClose& operator=(const SaveOnClose&) = delete;

  void page_saved() { *page_saved_ = true; }
  // Back to the plain close: the program ends.
  void release() {
    app_.con.set_close_handler([] { throw ProgramEnd{}; });
  }

 private:
  App& app_;
  std::shared_ptr<bool> page_saved_;
};

// The page save before leaving the loop: the rows are kept for the save first
// of a command that needs them, emptied for a page change and ESC.
void save_before_leaving(App& app, SaveOnClose& on_close, Rows CP) {
  PW(app, CP);
  on_close.page_saved();
  on_close.release();
}

Screen save_first_then(App& app, SaveOnClose& on_close, Screen command) {
  save_before_leaving(app, on_close, Rows::Kept);
  return command;
}

void move_bar(App& app, int step) {
  State& st = app.st;
  st.card.BYY = st.YY;
  st.YY += step;
  fill_bar_box(app.con, st.card.BYY, 0);
  draw_bar(app);
}

// RETURN in entry mode: types row YY - 2. The input takes no character past
// the cell's 64 bytes, so what was typed is never lost; a row too long that
// reaches it another way is refused and the row stays as it was.
void row_input(App& app) {
  Console& con = app.con;
  State& st = app.st;
  std::string& row = st.MEMO[st.YY - 2];
  con.locate(kRowCol, st.YY);
  const std::string typed = con.line_input({}, kRowLimitBytes);
  if (typed.size() > kRowLimitBytes) {
    con.beep();
    show_card_row(con, st.YY - 2, row);
    draw_bar(app);
    return;
  }
  row = typed;
  show_card_row(con, st.YY - 2, row);
  fill_bar_box(con, st.YY, 0);
  st.YY = st.YY == kLastBarRow ? kFirstBarRow : st.YY + 1;
  draw_bar(app);
}

Screen run_key_loop(App& app, SaveOnClose& on_close) {
  Console& con = app.con;
  State& st = app.st;
  const KeyTable& keys = key_table();
  for (;;) {
    draw_link_indicator(app);
    const std::string k = con.poll_key();
    con.port_write(255);
    con.set_colour(7);
    con.set_help_trap(TrapState::On);
    if (k.empty()) continue;

    if (st.DN == CardMode::Entry) {
      // Entered without a save, so closing the program during the dialog
      // still saves the rows in memory: the card as it stands, or emptied
      // once the delete was confirmed.
      if (keys.remove.matches(k)) return Screen::DL;
      if (keys.copy.matches(k)) return save_first_then(app, on_close, Screen::PAGE_COPY);
      if (keys.partial_copy.matches(k)) return save_first_then(app, on_close, Screen::BUBU_COPY);
      if (keys.memo.matches(k)) return save_first_then(app, on_close, Screen::MEMO_1);
      if (k == kReturn) {
        row_input(app);
        continue;
      }
      // The picture command dialog is called without a save and comes back
      // when declined; the pass then goes on with the rows below.
      if (keys.picture_command.matches(k)) {
        if (std::optional<Screen> next = GP(app)) {
          on_close.release();
          return *next;
        }
      }
    }
    if (keys.go_back.matches(k)) return save_first_then(app, on_close, Screen::PPJ2);
    if (keys.follow_link.matches(k)) return save_first_then(app, on_close, Screen::PPJ);
    if (k == " ") {
      save_before_leaving(app, on_close, Rows::Kept);
      return MEMO_1(app, MemoUse::Read);
    }
    if (keys.search.matches(k)) return save_first_then(app, on_close, Screen::KANI_K);
    if (keys.link_dialog.matches(k)) return save_first_then(app, on_close, Screen::LIK);
    if (keys.jump.matches(k)) return save_first_then(app, on_close, Screen::JUMP);
    if (k == kYen && st.SG == PictureKind::Single)
      return save_first_then(app, on_close, Screen::G_LOAD);
    if (k == kYen && st.SG == PictureKind::List)
      return save_first_then(app, on_close, Screen::G_FILE);
    if (k == kEsc) {
      save_before_leaving(app, on_close, Rows::Emptied);
      return Screen::WAKU_WRITE;
    }
    if (k == kLeft && st.PAGE > 1) {
      save_before_leaving(app, on_close, Rows::Emptied);
      st.PAGE -= 1;
      return Screen::PAGE_NEXT;
    }
    if (k == kRight && st.PAGE < kLastPage) {
      save_before_leaving(app, on_close, Rows::Emptied);
      st.PAGE += 1;
      return Screen::PAGE_NEXT;
    }
    if (k == kUp && st.YY > kFirstBarRow) {
      move_bar(app, -1);
      continue;
    }
    if (k == kDown && st.YY < kLastBarRow) move_bar(app, +1);
  }
}

}  // namespace

Screen KEY_LOOP(App& app) {
  SaveOnClose on_close(app);
  try {
    return run_key_loop(app, on_close);
  } catch (...) {
    // A failure, a trap leaving for another screen or the end of a key
    // script: the rows in memory are no longer this loop's to save.
    on_close.release();
    throw;
  }
}

}  // namespace kartello
