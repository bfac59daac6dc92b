#include "cards/captions.h"

#include <string>
#include <string_view>

#include "cards/card_layout.h"
#include "errors/locations.h"
#include "platform/keys.h"
#include "platform/sjis.h"
#include "platform/text_reader.h"
#include "shell/dialogs.h"
#include "shell/item_label_screens.h"
#include "store/item_labels.h"
#include "store/page_format.h"

namespace kartello {

namespace {

using sjis::lit;

constexpr std::size_t kCaptionLimitBytes = 16;
// Row 21 of the sample page (page 1's picture command) is shown too, beside
// caption slot 21, which is always empty.
constexpr int kSampleRows = 21;

constexpr ReadSteps kSampleSteps{kSampleOpen, kSampleRead, kSampleClose};

bool in_selection(const State& st) { return st.selection() != Selection::None; }

bool is_confirm_key(const std::string& key) { return key == "g" || key == "G" || key == lit("ｷ"); }

void caption_bar(Console& con, int y, int colour) {
  con.fill_box(0, 16 * y + 1, 126, 16 * y + 14, colour);
}

void row_mark(Console& con, int y, int colour) {
  con.fill_box(128, 16 * y + 1, 639, 16 * y + 15, colour);
}

// RETURN in a selection mode: the mark of row `r` under the bar changes, in
// the array of the mode that is set (a marked row is unmarked first, in the
// order search, print, copy).
void toggle_mark(App& app, int y) {
  State& st = app.st;
  const int r = y - 2;
  struct Mode {
    int flag;
    int& mark;
  };
  const Mode modes[] = {{st.BBK(), st.BK[r]}, {st.BPR(), st.PR[r]}, {st.BCP(), st.BC[r]}};
  for (const Mode& mode : modes) {
    if (mode.flag == 1 && mode.mark == 1) {
      mode.mark = 0;
      row_mark(app.con, y, 0);
      return;
    }
  }
  for (const Mode& mode : modes) {
    if (mode.flag == 1 && mode.mark == 0) {
      mode.mark = 1;
      row_mark(app.con, y, 2);
      return;
    }
  }
}

// RETURN in the editor: the caption of row y - 2 is typed at (0,1). One the
// item-label file could not give back as typed is asked again with the
// repeat message; one longer than its 16 columns is refused with a beep and
// asked again; an empty one becomes 16 blanks (which the file reads back as
// empty), with a beep.
void caption_input(App& app, int y) {
  Console& con = app.con;
  std::string ME;
  for (;;) {
    con.locate(0, 1);
    ME = con.field_input({}, Repeat::BelowMessage, caption_reads_back);
    if (ME.size() <= kCaptionLimitBytes) break;
    con.beep();
    clear_message_line(con);
  }
  if (ME.empty()) {
    ME = std::string(kCaptionLimitBytes, ' ');
    con.beep();
  }
  app.st.MEMM[y - 2] = ME;
  show_caption(con, y - 2, ME);
  clear_message_line(con);
}

// The bar loop: the caption bar starts on the first row; it never comes
// back to its caller.
Screen bar_loop(App& app) {
  Console& con = app.con;
  State& st = app.st;
  int Y = kFirstBarRow;
  caption_bar(con, Y, 1);
  for (;;) {
    const std::string key = con.poll_key();
    if (key.empty()) continue;
    if (is_confirm_key(key)) {
      if (!in_selection(st)) continue;
      con.set_colour(7);
      if (st.BBK() == 1) return Screen::BB_KEN_WORD;
      if (st.BCP() == 1) return Screen::BUN_COPY;
      return Screen::PR_OUT;
    }
    if (key == kReturn) {
      if (in_selection(st)) {
        toggle_mark(app, Y);
      } else {
        caption_input(app, Y);
      }
      continue;
    }
    if (key == kEsc) {
      // Nothing is searched, copied or printed; the main menu ends the mode.
      if (in_selection(st)) return Screen::MENU;
      return Screen::WAKU_WRITE;
    }
    const int step = key == kUp ? -1 : key == kDown ? +1 : 0;
    if (step == 0 || Y + step < kFirstBarRow || Y + step > kLastBarRow) continue;
    const int BY = Y;
    Y += step;
    caption_bar(con, BY, 0);
    caption_bar(con, Y, 1);
  }
}

}  // namespace

Screen WAKU(App& app) {
  Console& con = app.con;
  State& st = app.st;
  con.clear_all();
  draw_card_frames(con, st.WC1, st.WC2);
  print_at(con, 0, 2, lit("項目枠入力モード"));

  const std::string NA = "00000001.B98";
  int held = 0;
  const PageRows rows = read_page(app.files, st.DD + NA, kSampleSteps, held);
  for (int t = 1; t <= kPageRows; ++t) st.MEMO[t] = rows[t];
  for (int t = 1; t <= held && t <= kSampleRows; ++t) {
    if (t <= kCardRows) show_caption(con, t, st.MEMM[t]);
    show_card_row(con, t, st.MEMO[t]);
  }
  return bar_loop(app);
}

Screen WAKU_SELECT(App& app) { return bar_loop(app); }

}  // namespace kartello
