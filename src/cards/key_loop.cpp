#include <memory>
#include <string>
#include <string_view>

#include "cards/card_indicators.h"
#include "cards/card_screen.h"
#include "platform/sjis.h"
#include "store/item_labels.h"
#include "store/page_file.h"

namespace kartello {

namespace {

using sjis::lit;

constexpr int kFirstBarRow = 3;
constexpr int kLastBarRow = 22;
constexpr long kLastPage = 999999;
// The row cell is 64 columns wide; a full-width character takes two bytes
// and two columns.
constexpr std::size_t kRowLimitBytes = 64;
constexpr int kRowCol = 16;

constexpr std::string_view kReturn = "\r";
constexpr std::string_view kEsc = "\x1b";
constexpr std::string_view kRight = "\x1c";
constexpr std::string_view kLeft = "\x1d";
constexpr std::string_view kUp = "\x1e";
constexpr std::string_view kDown = "\x1f";
constexpr std::string_view kYen = "\\";

// The command screens entered after the save first. A command whose screen
// the program does not have yet shows the page again through the page load.
constexpr Screen::Fn kPageCopy = nullptr;
constexpr Screen::Fn kPartialCopy = nullptr;
constexpr Screen::Fn kMemo = nullptr;
constexpr Screen::Fn kGoBack = nullptr;
constexpr Screen::Fn kFollowLink = nullptr;
constexpr Screen::Fn kSearch = nullptr;
constexpr Screen::Fn kLinkDialog = nullptr;
constexpr Screen::Fn kJump = nullptr;
constexpr Screen::Fn kSinglePictureShow = nullptr;
constexpr Screen::Fn kPictureListShow = nullptr;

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
        program->st.CP = 0;
        PW(*program);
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

// The page save before leaving the loop. `keep_rows` is 1 for the save first
// of a command that needs the rows, 0 for a page change and ESC.
void save_before_leaving(App& app, SaveOnClose& on_close, int keep_rows) {
  app.st.CP = keep_rows;
  PW(app);
  app.st.CP = 0;
  on_close.page_saved();
  on_close.release();
}

Screen save_first_then(App& app, SaveOnClose& on_close, Screen::Fn command) {
  save_before_leaving(app, on_close, 1);
  return {command != nullptr ? command : PAGE_NEXT};
}

// Shows `text` in the row cell of screen row `yy`, over whatever the echo
// of the line input or a longer old row left there.
void show_row(Console& con, int yy, const std::string& text) {
  con.locate(kRowCol, yy);
  con.print_blanks(Console::kCols - kRowCol);
  con.locate(kRowCol, yy);
  con.print({text});
}

void move_bar(App& app, int step) {
  State& st = app.st;
  st.BYY = st.YY;
  st.YY += step;
  fill_bar_box(app.con, st.BYY, 0);
  draw_bar(app);
}

// RETURN in entry mode: types row YY - 2. A row too long for its cell is
// refused and everything typed before stays as it was.
void row_input(App& app) {
  Console& con = app.con;
  State& st = app.st;
  std::string& row = st.MEMO[st.YY - 2];
  con.locate(kRowCol, st.YY);
  st.TS = con.line_input();
  if (st.TS.size() > kRowLimitBytes) {
    con.beep();
    show_row(con, st.YY, row);
    st.TS.clear();
    draw_bar(app);
    return;
  }
  row = st.TS;
  show_row(con, st.YY, row);
  st.TS.clear();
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
    st.K = con.poll_key();
    con.port_write(255);
    con.set_colour(7);
    con.set_help_trap(TrapState::On);
    const std::string& k = st.K;
    if (k.empty()) continue;

    if (st.DN == 1) {
      // The delete dialog is entered without a save; the program has none yet.
      if (keys.remove.matches(k)) continue;
      if (keys.copy.matches(k)) return save_first_then(app, on_close, kPageCopy);
      if (keys.partial_copy.matches(k)) return save_first_then(app, on_close, kPartialCopy);
      if (keys.memo.matches(k)) return save_first_then(app, on_close, kMemo);
      if (k == kReturn) {
        row_input(app);
        continue;
      }
      // The picture command dialog is called without a save and comes back
      // when declined; the program has none yet.
      if (keys.picture_command.matches(k)) continue;
    }
    if (keys.go_back.matches(k)) return save_first_then(app, on_close, kGoBack);
    if (keys.follow_link.matches(k)) return save_first_then(app, on_close, kFollowLink);
    if (k == " ") {
      save_before_leaving(app, on_close, 1);
      st.MM = 1;
      return {kMemo != nullptr ? kMemo : PAGE_NEXT};
    }
    if (keys.search.matches(k)) return save_first_then(app, on_close, kSearch);
    if (keys.link_dialog.matches(k)) return save_first_then(app, on_close, kLinkDialog);
    if (keys.jump.matches(k)) return save_first_then(app, on_close, kJump);
    if (k == kYen && st.SG == kSinglePicture) {
      return save_first_then(app, on_close, kSinglePictureShow);
    }
    if (k == kYen && st.SG == kPictureList) {
      return save_first_then(app, on_close, kPictureListShow);
    }
    if (k == kEsc) {
      save_before_leaving(app, on_close, 0);
      return {WAKU_WRITE};
    }
    if (k == kLeft && st.PAGE > 1) {
      save_before_leaving(app, on_close, 0);
      st.PAGE -= 1;
      return {PAGE_NEXT};
    }
    if (k == kRight && st.PAGE < kLastPage) {
      save_before_leaving(app, on_close, 0);
      st.PAGE += 1;
      return {PAGE_NEXT};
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
