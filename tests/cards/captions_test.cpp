// The item-label editor and the row-selection screen.

#include "cards/captions.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/sjis.h"
#include "shell/item_label_screens.h"
#include "shell/menus.h"
#include "shell/program.h"
#include "support/app_fixture.h"
#include "support/program.h"

namespace kartello::testing {
namespace {

using sjis::lit;

// Line `line` (1-based) of a file's CR LF lines, as bytes.
std::string line_of(const std::string& bytes, int line) {
  std::size_t start = 0;
  for (int n = 1; n < line; ++n) start = bytes.find("\r\n", start) + 2;
  return bytes.substr(start, bytes.find("\r\n", start) - start);
}

// The editor opened from the data menu with `keys`, then ESC (the save).
std::string edited_labels(std::string_view keys, int* beeps = nullptr) {
  TempDir dir;
  prepare_workdir(dir.path(), 4, 2);
  // 1 opens the data menu and 3 the item-label editor; the ESC at the end is what gets the labels
  // written.
  auto run = run_program(dir.path(), "13" + std::string(keys) + "{ESC}");
  if (beeps) *beeps = run->con.beep_count();
  return read_bytes(dir / "KEMO_DAT.DEF");
}

// Text rows are 16 pixels high, so row 3 is probed at height 56, halfway down. Column 60 lies in
// the caption cells, column 400 below in the data cells.
bool caption_bar_on(const Console& con, int y) { return con.pixel(60, 16 * y + 8) == 1; }
int row_mark_colour(const Console& con, int y) { return con.pixel(400, 16 * y + 8); }

TEST(CaptionEditor, ShowsTitleFramesAndPage1AsASample) {
  TempDir dir;
  write_bytes(dir / "NOVASYS.DEF", reset_settings_bytes());
  write_bytes(dir / "KEMO_DAT.DEF", item_label_bytes(9, 5, {"名前", "", "住所"}));
  // Three lines: only their captions and rows are shown; the card on page 5
  // plays no part.
  write_bytes(dir / "00000001.B98", sjis_lines({"山田", "", "東京"}));
  // The counters above make page 5 the current page, so "other" on the screen would mean the
  // editor had loaded that one.
  write_bytes(dir / "00000005.B98", page_file_bytes({"other"}));
  auto run = run_program(dir.path(), "13");
  expect_screen(*run, {"□□□Kartello□□□    Version 4.00  Kartello for Linux", "", "項目枠入力モード",
                       "名前            山田", "", "住所            東京"});
  EXPECT_TRUE(caption_bar_on(run->con, 3));
  EXPECT_EQ(run->con.pixel(200, 48), 5);  // data frame in WC1
  EXPECT_EQ(run->con.pixel(50, 48), 4);   // item frame in WC2
  EXPECT_EQ(run->con.pixel(127, 100), 4);
}

TEST(CaptionEditor, ShowsPage1sPictureCommandOnRow23AndCreatesAMissingPage1Empty) {
  TempDir dir;
  prepare_workdir(dir.path());
  std::string rows;
  // Only row 21 gets text. It appears on screen row 23, the same offset of two that puts card row
  // 1 on screen row 3.
  for (int t = 1; t <= 22; ++t) rows += (t == 21 ? std::string("gload PIC") : "") + "\r\n";
  write_bytes(dir / "00000001.B98", rows);
  auto run = run_program(dir.path(), "13");
  EXPECT_EQ(run->row(23), "                gload PIC");

  TempDir empty;
  prepare_workdir(empty.path());
  auto bare = run_program(empty.path(), "13");
  // Zero bytes, not 22 empty lines: opening the page for reading created it, and nothing saved it.
  EXPECT_EQ(read_bytes(empty / "00000001.B98"), "");
  expect_screen(*bare,
                {"□□□Kartello□□□    Version 4.00  Kartello for Linux", "", "項目枠入力モード"});
}

TEST(CaptionEditor, TakesACaptionOf16BytesAndRefuses17) {
  // The limit counts Shift-JIS bytes: the eight full-width characters make 16 and fit, and one "a"
  // more makes 17. A refused caption leaves the input open, so the next text typed goes to the
  // same caption.
  const struct {
    const char* typed;
    const char* stored;
    int beeps;
  } cases[] = {
      {"八文字の見出し語{RET}", "八文字の見出し語", 0},
      {"八文字の見出し語a{RET}abc{RET}", "abc", 1},
      {"abcdefghijklmnop{RET}", "abcdefghijklmnop", 0},
      {"abcdefghijklmnopq{RET}ok{RET}", "ok", 1},
      // Values the item-label file could not give back are asked again
      // with the repeat message, not a beep.
      {"\"x{RET}y{RET}", "y", 0},
  };
  for (const auto& c : cases) {
    int beeps = 0;
    const std::string labels = edited_labels(std::string("{DOWN}{RET}") + c.typed, &beeps);
    EXPECT_EQ(line_of(labels, 4), lit(c.stored)) << c.typed;
    // Caption 1 must stay empty, which shows that a refused entry did not land in the neighbouring
    // slot.
    EXPECT_EQ(line_of(labels, 3), "") << c.typed;
    EXPECT_EQ(beeps, c.beeps) << c.typed;
  }
}

TEST(CaptionEditor, ReturnAloneStores16BlanksWithABeepAndReadsBackEmpty) {
  TempDir dir;
  prepare_workdir(dir.path(), 4, 2);
  // The first RETURN opens the input on caption 1, the second ends it with nothing typed.
  auto run = run_program(dir.path(), "13{RET}{RET}{ESC}");
  EXPECT_EQ(run->con.beep_count(), 1);
  const std::string labels = read_bytes(dir / "KEMO_DAT.DEF");
  EXPECT_EQ(line_of(labels, 1), " 4 ");
  EXPECT_EQ(line_of(labels, 2), " 2 ");
  EXPECT_EQ(line_of(labels, 3), std::string(16, ' '));

  AppFixture f;
  // The written bytes go through the real reader in a second fixture, as the blanks and the empty
  // caption are two views of the same stored line.
  f.app.st.DD = "A:\\";
  write_bytes(f.dir / "KEMO_DAT.DEF", labels);
  ASSERT_EQ(WAKU_READ(f.app), Screen::MENU);
  EXPECT_EQ(f.app.st.MEMM[1], "");
}

TEST(CaptionEditor, ACaptionWithACommaInQuotesReadsBackWhole) {
  TempDir dir;
  prepare_workdir(dir.path());
  run_program(dir.path(), "13{RET}\"a,b\"{RET}{DOWN}{RET}next{RET}{ESC}");
  const std::string labels = read_bytes(dir / "KEMO_DAT.DEF");
  // The quotes are stored as typed. They keep the comma inside one field; without them the caption
  // would split and "next" would move out of slot 2.
  EXPECT_EQ(line_of(labels, 3), "\"a,b\"");
  // The next run reads it back into its own slot and shows it beside page 1.
  write_bytes(dir / "00000001.B98", page_file_bytes());
  auto shown = run_program(dir.path(), "13");
  EXPECT_EQ(shown->row(3), "a,b");
  EXPECT_EQ(shown->row(4), "next");
}

TEST(CaptionEditor, AShorterCaptionLeavesNoTailOfTheOldOne) {
  TempDir dir;
  write_bytes(dir / "NOVASYS.DEF", reset_settings_bytes());
  write_bytes(dir / "KEMO_DAT.DEF", item_label_bytes(1, 1, {"cap1"}));
  write_bytes(dir / "00000001.B98", sjis_lines({"row"}));
  // There is no ESC, since the check is on the screen. "ok" covers two of the four characters of
  // "cap1", so the "p1" has to be blanked separately.
  auto run = run_program(dir.path(), "13{RET}ok{RET}");
  EXPECT_EQ(run->row(3), "ok              row");
}

TEST(CaptionEditor, GDoesNothingAndTheBarStopsAtBothEnds) {
  TempDir dir;
  prepare_workdir(dir.path());
  auto run = run_program(dir.path(), "13g{UP}");
  EXPECT_TRUE(caption_bar_on(run->con, 3));
  EXPECT_EQ(run->row(1), "");
  std::string down;
  // From screen row 3 to row 22 takes 19 steps, so 25 presses run six past the end.
  for (int n = 0; n < 25; ++n) down += "{DOWN}";
  auto bottom = run_program(dir.path(), "13" + down);
  EXPECT_TRUE(caption_bar_on(bottom->con, 22));
  EXPECT_FALSE(caption_bar_on(bottom->con, 21));
  EXPECT_FALSE(caption_bar_on(bottom->con, 3));
}

// Each selection mode: its flag, its marks and where "g" goes on.
struct SelectionMode {
  const char* name;
  Selection selection;
  // A State method, not a field: it is read through an instance, as in st.BBK().
  int (State::*flag)() const;
  // A pointer to the mode's own mark array, so that one test body can run over the three modes.
  // The array counts from 1, like the card rows.
  Array1<int, 20> State::*marks;
  Screen next;
};
const SelectionMode kModes[] = {
    {"partial search", Selection::Search, &State::BBK, &State::BK, Screen::BB_KEN_WORD},
    {"partial copy", Selection::Copy, &State::BCP, &State::BC, Screen::BUN_COPY},
    {"print rows", Selection::Print, &State::BPR, &State::PR, Screen::PR_OUT},
};

TEST(RowSelection, ReturnTogglesTheRedRowMarkInEachModeAndGConfirms) {
  for (const SelectionMode& mode : kModes) {
    // The bar starts on row 1. DOWN and RETURN mark row 2; DOWN and two RETURNs mark row 3 and
    // clear it again; three DOWNs reach row 6, where RETURN clears the old mark; "g" confirms.
    // Rows 2, 3 and 6 are screen rows 4, 5 and 8.
    AppFixture f("{DOWN}{RET}{DOWN}{RET}{RET}{DOWN}{DOWN}{DOWN}{RET}g");
    State& st = f.app.st;
    set_selection(st, mode.selection);
    st.MEMM[2] = "kept";
    // A mark left from an earlier selection is taken away by RETURN.
    (st.*mode.marks)[6] = 1;
    // Paints the old mark of row 6 by hand, so that finding colour 0 there later proves RETURN
    // erased the pixels and not just the array entry.
    f.con.fill_box(128, 16 * 8 + 1, 639, 16 * 8 + 15, 2);
    EXPECT_EQ(WAKU_SELECT(f.app), mode.next) << mode.name;
    const Array1<int, 20>& marks = st.*mode.marks;
    for (int r = 1; r <= 20; ++r) EXPECT_EQ(marks[r], r == 2 ? 1 : 0) << mode.name << r;
    EXPECT_EQ(row_mark_colour(f.con, 4), 2) << mode.name;
    EXPECT_EQ(row_mark_colour(f.con, 5), 0) << mode.name;
    EXPECT_EQ(row_mark_colour(f.con, 8), 0) << mode.name;
    EXPECT_TRUE(caption_bar_on(f.con, 8)) << mode.name;
    // RETURN never opened the caption input.
    EXPECT_EQ(st.MEMM[2], "kept") << mode.name;
    EXPECT_EQ(f.con.beep_count(), 0) << mode.name;
    EXPECT_EQ(f.con.text_row_utf8(1), "") << mode.name;
    // The other modes' marks stay as they were.
    for (const SelectionMode& other : kModes) {
      // The flag pointer serves as the mode's identity, so the mode under test is left out of the
      // comparison.
      if (other.flag == mode.flag) continue;
      for (int r = 1; r <= 20; ++r) EXPECT_EQ((st.*other.marks)[r], 0) << mode.name;
    }
  }
}

TEST(RowSelection, EscAbandonsTheSelectionAndTheEditorIsTheEditorAgain) {
  for (const SelectionMode& mode : kModes) {
    // The first ESC leaves the selection. The rest goes through the menus to the editor, types a
    // caption there and leaves with ESC.
    AppFixture f("{ESC}13{RET}abc{RET}{ESC}");
    State& st = f.app.st;
    st.DD = "A:\\";
    set_selection(st, mode.selection);
    Screen next = WAKU_SELECT(f.app);
    ASSERT_EQ(next, Screen::MENU) << mode.name;
    // Runs one screen per step and stops before WAKU_WRITE is entered. The limit of four keeps a
    // wrong chain of screens from looping on.
    for (int step = 0; step < 4 && next != Screen::WAKU_WRITE; ++step) next = enter(next, f.app);
    ASSERT_EQ(next, Screen::WAKU_WRITE) << mode.name;
    EXPECT_EQ(st.BBK() + st.BCP() + st.BPR(), 0) << mode.name;
    // A selection flag left on would make RETURN toggle a mark instead of opening the input, and
    // "abc" would not arrive here.
    EXPECT_EQ(st.MEMM[1], "abc") << mode.name;
    for (int r = 1; r <= 20; ++r) EXPECT_EQ((st.*mode.marks)[r], 0) << mode.name;
  }
}

}  // namespace
}  // namespace kartello::testing
