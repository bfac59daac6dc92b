#include "cards/page_load.h"

#include "cards/card_layout.h"
#include "cards/card_screen.h"
#include "errors/locations.h"
#include "shell/dialogs.h"
#include "store/page_format.h"

namespace kartello {

namespace {

constexpr ReadSteps kLoadSteps{kPageLoadOpen, kPageLoadRead, kPageLoadClose};
constexpr WriteSteps kSaveSteps{kPageSaveOpen, kPageSaveWrite, kPageSaveClose};

void empty_rows(State& st) {
  for (int t = 1; t <= kPageRows; ++t) st.MEMO[t].clear();
}

}  // namespace

Screen PAGE_NEXT(App& app) {
  app.con.set_help_trap(TrapState::Off);
  return PAGE_NEXT_2(app);
}

Screen PAGE_NEXT_2(App& app) {
  Console& con = app.con;
  State& st = app.st;

  // Only the text goes: the frames and the bar on the graphics layer stay
  // and are drawn over again by the card screen.
  con.clear_text();
  if (st.PAGE > st.MPAGE) st.MPAGE = st.PAGE;

  const std::string NA = base_name(st.PAGE, kPageName);
  const PageRows rows = read_page(app.files, st.DD + NA + ".B98", kLoadSteps);
  for (int t = 1; t <= kPageRows; ++t) st.MEMO[t] = rows[t];
  for (int t = 1; t <= kCardRows; ++t) {
    // A caption of a row the file does not hold is printed by the frame
    // drawing that follows.
    if (rows[t].empty()) continue;
    show_caption(con, t, st.MEMM[t]);
    show_card_row(con, t, st.MEMO[t]);
  }
  // The way back from a link survives a load of the link's target and any
  // load of the page shown last, so that closing a memo or a picture on the
  // linked page does not forget it; any other page forgets it.
  if (st.PAGE != st.LINO && st.PAGE != st.card.loaded_page) st.BPAGE = 0;
  st.card.loaded_page = st.PAGE;

  // The row-selection screens leave marks on the graphics layer.
  if (st.BCP() == 1 || st.BBK() == 1) {
    set_selection(st, Selection::None);
    con.clear_graphics();
  }
  return Screen::FRAME_DRAW;
}

void PW(App& app, Rows CP) {
  State& st = app.st;
  app.con.set_help_trap(TrapState::Off);
  drop_label_tail(app.con);

  const std::string NA = base_name(st.PAGE, kPageName);
  PageRows rows{};
  for (int t = 1; t <= kPageRows; ++t) rows[t] = st.MEMO[t];
  // The file is replaced as a whole when it closes; the rows are let go only
  // after that succeeded, so a failed save neither tears the file nor
  // pretends the rows went anywhere.
  write_page(app.files, st.DD + NA + ".B98", rows, kSaveSteps);
  if (CP == Rows::Emptied) empty_rows(st);
}

}  // namespace kartello
