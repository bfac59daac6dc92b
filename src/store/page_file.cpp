#include "store/page_file.h"

#include "cards/card_screen.h"

namespace kartello {

namespace {

// Rows a page file holds: 20 card rows, the picture command and the link.
constexpr int kPageRows = 22;
constexpr int kCardRows = 20;

// Location numbers of the failing steps, shown by the error screen.
constexpr int kLoadOpen = 2101;
constexpr int kLoadAtEnd = 2102;
constexpr int kLoadRead = 2103;
constexpr int kLoadClose = 2104;
constexpr int kSaveOpen = 2111;
constexpr int kSaveWrite = 2112;
constexpr int kSaveClose = 2113;

// The rest of a function key's label is at most six characters; one more
// poll leaves a margin.
constexpr int kLabelTailPolls = 7;

std::string page_file_name(const State& st) { return st.DD + st.NA + ".B98"; }

void empty_rows(State& st) {
  for (int t = 1; t <= kPageRows; ++t) st.MEMO[t].clear();
}

}  // namespace

std::string base_name(long page) {
  const std::string padded = "00000000" + std::to_string(page);
  return padded.substr(padded.size() - 8);
}

Screen PAGE_NEXT(App& app) {
  app.con.set_help_trap(TrapState::Off);
  return PAGE_NEXT_2(app);
}

Screen PAGE_NEXT_2(App& app) {
  Console& con = app.con;
  DosFiles& files = app.files;
  State& st = app.st;

  // Only the text goes: the frames and the bar on the graphics layer stay
  // and are drawn over again by the card screen.
  con.clear_text();
  if (st.PAGE > st.MPAGE) st.MPAGE = st.PAGE;

  st.NA = base_name(st.PAGE);
  files.open(page_file_name(st), 1, kLoadOpen);
  empty_rows(st);
  // A short file leaves its missing rows empty; lines after the 22nd belong
  // to no row.
  for (int t = 1; t <= kPageRows && !files.at_end(1, kLoadAtEnd); ++t) {
    st.MEMO[t] = files.read_line(1, kLoadRead);
    if (t <= kCardRows) {
      con.set_colour(7);
      con.locate(0, t + 2);
      con.print({st.MEMM[t]});
      con.locate(16, t + 2);
      con.print({st.MEMO[t]});
    }
  }
  // The way back from a link survives only a load of the link's target.
  if (st.PAGE != st.LINO) st.BPAGE = 0;
  files.close_all(kLoadClose);

  // The row-selection screens leave marks on the graphics layer.
  if (st.BCP == 1 || st.BBK == 1) {
    st.BCP = 0;
    st.BBK = 0;
    con.clear_graphics();
  }
  return {FRAME_DRAW};
}

void PW(App& app) {
  Console& con = app.con;
  DosFiles& files = app.files;
  State& st = app.st;

  con.set_help_trap(TrapState::Off);
  con.discard_keys(kLabelTailPolls);

  st.NA = base_name(st.PAGE);
  files.open(page_file_name(st), 1, kSaveOpen);
  for (int t = 1; t <= kPageRows; ++t) files.write_line(1, st.MEMO[t], kSaveWrite);
  // The file is replaced as a whole when it closes; the rows are let go only
  // after that succeeded, so a failed save neither tears the file nor
  // pretends the rows went anywhere.
  files.close_all(kSaveClose);
  if (st.CP == 0) empty_rows(st);
}

}  // namespace kartello
