#include "cards/card_screen.h"

#include "cards/card_indicators.h"
#include "cards/card_layout.h"
#include "platform/number_format.h"
#include "shell/key_labels.h"
#include "store/page_format.h"

namespace kartello {

namespace {

void set_mode_labels(App& app) {
  if (app.st.DN == CardMode::Entry) {
    set_entry_labels(app);
  } else {
    set_browse_labels(app);
  }
}

void draw_picture_indicator(App& app, PictureKind kind) {
  if (kind == PictureKind::None) return;
  Console& con = app.con;
  con.locate(33, 2);
  con.set_colour(6);
  con.print({kind == PictureKind::Single ? "Set Gload Command" : "Set GFile Command"});
  con.set_colour(7);
}

// Sets SG, LI and LINO from rows 21 and 22 and shows the picture indicator;
// the link indicator follows on the key loop's first pass.
void draw_indicators(App& app) {
  State& st = app.st;
  if (is_link_row(st.MEMO[kLinkRow])) {
    st.LI = 1;
    // A link word with no target after it leads nowhere, not to the link of
    // the page shown before.
    if (!link_target(st.MEMO[kLinkRow])) st.LINO = 0;
  } else {
    st.LINO = 0;
    st.LI = 0;
  }
  st.SG = picture_kind(st.MEMO[kPictureRow]);
  draw_picture_indicator(app, st.SG);
}

}  // namespace

// The bar box lies between two frame lines and leaves them visible.
void fill_bar_box(Console& con, int yy, int colour) {
  con.fill_box(kRowLeftPx, kRowHeightPx * yy + 1, kRightPx, kRowHeightPx * yy + 14, colour);
}

Screen DATA_INPUT(App& app) {
  Console& con = app.con;
  con.set_text_window(1, Labels::Shown);
  con.clear_all();
  end_selection(app.st, Selection::Print);
  end_selection(app.st, Selection::Copy);
  set_mode_labels(app);
  // The rows in memory are the card being worked on; a card shown without
  // them would invite typing over rows the user cannot see.
  for (int t = 1; t <= kCardRows; ++t) {
    if (!app.st.MEMO[t].empty()) show_card_row(con, t, app.st.MEMO[t]);
  }
  return FRAME_DRAW(app);
}

Screen FRAME_DRAW(App& app) {
  Console& con = app.con;
  const State& st = app.st;
  con.set_help_trap(TrapState::On);
  con.locate(0, 2);
  con.print({"PAGE =", st.PAGE});
  draw_card_frames(con, st.WC1, st.WC2);
  for (int t = 1; t <= kCardRows; ++t) show_caption(con, t, st.MEMM[t]);
  draw_bar(app);
  return Screen::KEY_LOOP;
}

void draw_bar(App& app) {
  Console& con = app.con;
  if (app.st.DN == CardMode::Entry) fill_bar_box(con, app.st.YY, 1);
  con.set_text_window(1, Labels::Shown);
  set_mode_labels(app);
  draw_indicators(app);
}

void draw_link_indicator(App& app) {
  State& st = app.st;
  if (st.LI != 1) return;
  const std::optional<double> target = link_target(st.MEMO[kLinkRow]);
  if (!target) return;
  st.LINO = *target;
  Console& con = app.con;
  con.locate(52, 2);
  con.set_colour(5);
  con.print({"Link to "}, LineEnd::Stay);
  con.set_colour(6);
  // Every digit of the target that following takes, clipped to the row.
  con.print({cell_text(display_number_exact(st.LINO), Console::kCols - con.cursor_col())});
}

}  // namespace kartello
