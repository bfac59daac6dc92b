/*
 * Drives the card screen through whole program runs on a temporary data directory and checks what
 * is shown and what is stored. A key script goes in; text rows, pixels, labels and beeps are read
 * from the console afterwards, and page files are compared byte by byte. In the scripts, 1 opens
 * the data menu and the next digit picks the mode, 1 for entry and 5 for browsing. Checks on the
 * card usually end the script while it is still displayed, since ESC leaves it; checks on a saved
 * page often add ESC. One test calls the screen function directly on a prepared state.
 */
#include "cards/card_screen.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cards/deck.h"
#include "platform/headless/headless_backend.h"
#include "platform/key_script.h"
#include "platform/sjis.h"
#include "shell/program.h"
#include "support/program.h"

namespace kartello {
namespace {

using testing::prepare_workdir;
using testing::read_bytes;
using testing::repeat;
using testing::run_program;
using testing::sjis_lines;
using testing::TempDir;
using testing::write_bytes;
namespace fs = std::filesystem;

// A page file of 22 rows: the given rows (UTF-8) first, then empty ones.
std::string page_bytes(const std::vector<std::string>& rows) {
  std::string bytes;
  // Pads to 22 lines because a save writes that many, so the result can be compared with a saved
  // file as it is.
  for (int t = 0; t < 22; ++t) {
    bytes += (t < static_cast<int>(rows.size()) ? sjis::lit(rows[t]) : std::string()) + "\r\n";
  }
  return bytes;
}

// Card row `row` (1-22) as rows 1..n of a page with everything else empty.
std::vector<std::string> rows_with(int row, const std::string& text) {
  std::vector<std::string> rows(22);
  // Card rows count from 1 and the vector from 0: row 22, the link, goes to rows[21].
  rows[row - 1] = text;
  return rows;
}

// The text of `row` from column `col` on, `len` columns, trailing blanks
// dropped (single-byte text only).
std::string text_at(const std::string& row, std::size_t col, std::size_t len) {
  // substr throws when the start lies past the end, which happens here whenever the row stops
  // before `col`.
  if (row.size() <= col) return "";
  std::string part = row.substr(col, len);
  while (!part.empty() && part.back() == ' ') part.pop_back();
  return part;
}

// Probes the first pixel line under the frame line: for screen row 3 the frame is at 48 and the
// bar starts at 49. Column 300 lies in the data cells.
bool bar_on(const Console& con, int screen_row) { return con.pixel(300, 16 * screen_row + 1) == 1; }

TEST(CardScreen, ShowsThePictureAndLinkIndicatorsOfRows21And22) {
  const struct {
    const char* row21;
    const char* row22;
    const char* picture;
    const char* link;
  } cases[] = {
      {"gload PIC1", "", "Set Gload Command", ""},
      {"GFILE", "LINK 25", "Set GFile Command", "Link to  25"},
      {"Gfile list", "link 25", "Set GFile Command", "Link to  25"},
      {"GLoad PIC1", "Link 25", "", "Link to  25"},
      {"gl", "               ", "", ""},
      {"", "LINK ", "", ""},
  };
  for (const auto& c : cases) {
    TempDir dir;
    prepare_workdir(dir.path());
    std::vector<std::string> rows(22);
    rows[20] = c.row21;
    rows[21] = c.row22;
    write_bytes(dir / "00000001.B98", page_bytes(rows));
    auto run = run_program(dir.path(), "11");
    const std::string row2 = run->row(2);
    EXPECT_EQ(text_at(row2, 0, 10), "PAGE = 1") << c.row21 << "|" << c.row22;
    // Both picture texts are 17 characters long, so the field ends at column 49 and stays clear of
    // the link text at 52.
    EXPECT_EQ(text_at(row2, 33, 17), c.picture) << c.row21;
    // 28 columns from 52 reach column 79, the end of the row.
    EXPECT_EQ(text_at(row2, 52, 28), c.link) << c.row22;
    if (*c.picture != '\0') {
      EXPECT_EQ(run->con.cell(33, 2).colour, 6);
    }
    if (*c.link != '\0') {
      EXPECT_EQ(run->con.cell(52, 2).colour, 5);
      // "Link to " fills columns 52 to 59 and the number's sign place is column 60, so the first
      // digit stands at 61 in its own colour.
      EXPECT_EQ(run->con.cell(61, 2).colour, 6);
    }
  }
}

// The indicator shows the target that "^" takes, with every digit, clipped
// to the row: it never wraps onto the first caption.
TEST(CardScreen, TheLinkIndicatorShowsEveryDigitOfTheTargetFollowingTakes) {
  // Numbers appear in display form: 25.0 as 25, 0.5 as .5, a minus in the sign place. The value
  // 1e20 has 21 digits, but after the nine columns of "Link to  " only 19 remain, so its last two
  // zeros are cut off.
  const struct {
    const char* row22;
    const char* link;  // row 2 from column 52
    long shown_after;  // the page "^" shows, of 30 (1: refused)
  } cases[] = {
      {"LINK 25", "Link to  25", 25},
      {"LINK 25.0", "Link to  25", 25},
      {"LINK 1234567890", "Link to  1234567890", 1},
      {"LINK 123456789", "Link to  123456789", 1},
      {"LINK 2.0000001", "Link to  2.0000001", 1},
      {"LINK 12abc", "Link to  12", 12},
      {"LINK 0.5", "Link to  .5", 1},
      {"LINK -3", "Link to -3", 1},
      {"LINK 99999999999999999999", "Link to  1000000000000000000", 1},
  };
  for (const auto& c : cases) {
    TempDir dir;
    prepare_workdir(dir.path(), 30, 1);
    write_bytes(dir / "00000001.B98", page_bytes(rows_with(22, c.row22)));
    write_bytes(dir / "00000025.B98", page_bytes(rows_with(1, "target")));
    auto run = run_program(dir.path(), "11");
    const std::string row2 = run->row(2);
    EXPECT_EQ(row2.size() > 52 ? row2.substr(52) : "", c.link) << c.row22;
    // Row 3 begins with caption 1, which is empty here; a number that wrapped would show up in it.
    EXPECT_EQ(run->row(3), "") << c.row22;
    // A second run in the same directory follows the link. With 30 pages, targets 25 and 12 are
    // reached, while 2.0000001, .5 and -3 name no page and 1234567890 is far too large, so the
    // card stays on page 1.
    auto followed = run_program(dir.path(), "11^");
    EXPECT_EQ(text_at(followed->row(2), 0, 10), "PAGE = " + std::to_string(c.shown_after))
        << c.row22;
  }
}

TEST(CardScreen, DrawsTheFramesInTheSettingsColoursAndTheBarBetweenThem) {
  // Two different pairs, so that frames drawn in fixed colours could not pass.
  const struct { int wc1, wc2; } cases[] = {{5, 4}, {2, 3}};
  for (const auto& c : cases) {
    TempDir dir;
    prepare_workdir(dir.path());
    write_bytes(dir / "NOVASYS.DEF",
                sjis_lines({"A:\\", "A", "\\", "None", "Page on", "Yes", " 56 ",
                            (" " + std::to_string(c.wc1) + " ").c_str(),
                            (" " + std::to_string(c.wc2) + " ").c_str(), "\\"}));
    auto run = run_program(dir.path(), "11");
    const Console& con = run->con;
    // Line heights are multiples of 16: 48 is the top of card row 1, 64 its bottom, and 368 the
    // bottom of card row 20 on screen row 22.
    for (int y : {48, 64, 208, 368}) {
      EXPECT_EQ(con.pixel(128, y), c.wc1) << y;
      EXPECT_EQ(con.pixel(639, y), c.wc1) << y;
      EXPECT_EQ(con.pixel(0, y), c.wc2) << y;
      EXPECT_EQ(con.pixel(126, y), c.wc2) << y;
    }
    EXPECT_EQ(con.pixel(127, 100), c.wc2);
    EXPECT_EQ(con.pixel(127, 367), c.wc2);
    // In entry mode the bar covers the data cells only; this point in the caption cell is where
    // the item-label editor would show its bar.
    EXPECT_EQ(con.pixel(60, 56), 0);
    EXPECT_EQ(con.pixel(200, 384), 0) << "no line below the last row";
    // The bar on card row 1 lies between the lines at 48 and 64.
    EXPECT_EQ(con.pixel(128, 49), 1);
    EXPECT_EQ(con.pixel(639, 62), 1);
    // The bar ends at 62, leaving a blank pixel line above the frame line at 64.
    EXPECT_EQ(con.pixel(300, 63), 0);
    EXPECT_EQ(con.pixel(300, 65), 0);
  }
}

TEST(CardScreen, SetsTheLabelSetOfItsMode) {
  TempDir dir;
  prepare_workdir(dir.path());
  // The same function keys carry different labels in the two modes: key 1 is "Copy" in entry and
  // blank in browsing.
  auto entry = run_program(dir.path(), "11");
  EXPECT_EQ(entry->con.key_label(1), "Copy");
  EXPECT_EQ(entry->con.key_label(7), "BubunCp");
  EXPECT_EQ(entry->con.labels(), Labels::Shown);
  auto browse = run_program(dir.path(), "15");
  EXPECT_EQ(browse->con.key_label(1), "");
  EXPECT_EQ(browse->con.key_label(4), "Jump");
  EXPECT_EQ(browse->con.labels(), Labels::Shown);
  EXPECT_FALSE(bar_on(browse->con, 3)) << "browse mode draws no bar";
  EXPECT_EQ(browse->con.pixel(128, 48), 5) << "but its frames";
}

TEST(CardScreen, EntryDrawsTheCardFromTheRowsInMemory) {
  TempDir dir;
  // No keys are supplied: DATA_INPUT is called once and returns the next screen instead of running
  // it.
  HeadlessBackend backend({});
  Console con(backend, testing::test_font());
  DosFiles files({{'A', dir.path().string()}});
  Printer printer(PrinterSink{PrinterSink::Kind::File, (dir / "PRINTER.PRN").string()});
  App app{con, files, printer};
  State& st = app.st;
  st.PAGE = 12;
  st.WC1 = 5;
  st.WC2 = 4;
  st.MEMM[1] = sjis::lit("氏名");
  // No page file exists in the directory, so this text can reach the screen only from MEMO.
  st.MEMO[1] = "kept in memory";
  st.MEMO[21] = "gfile";
  // A selection left on from printing; the screen has to switch it off, as checked below.
  set_selection(st, Selection::Print);
  con.locate(0, 5);
  con.print({"left from the screen before"});

  EXPECT_EQ(DATA_INPUT(app), Screen::KEY_LOOP);
  EXPECT_EQ(con.text_row_utf8(2), "PAGE = 12                        Set GFile Command");
  EXPECT_EQ(con.text_row_utf8(3), "氏名            kept in memory");
  EXPECT_EQ(con.text_row_utf8(5), "") << "what the screen showed before is gone";
  EXPECT_EQ(st.MEMO[1], "kept in memory");
  // The kind of picture command is kept in the state as well as shown, here from "gfile" in row
  // 21.
  EXPECT_EQ(st.SG, PictureKind::List);
  EXPECT_EQ(st.BPR(), 0);
  EXPECT_EQ(st.BCP(), 0);
  EXPECT_EQ(con.help_trap(), TrapState::On);
  EXPECT_TRUE(bar_on(con, 3));
  EXPECT_EQ(con.pixel(300, 48), 5);
}

// A short page file shows whether a key saved the page: the save always
// writes 22 lines.
TEST(KeyLoop, SavesBeforeEveryCommandThatNeedsTheRowsAndIgnoresEntryKeysInBrowsing) {
  const struct {
    const char* mode;  // the data menu's choice
    const char* keys;
    bool saved;
  } cases[] = {
      {"5", "c", false},    {"5", "d", false},   {"5", "m", false},
      {"5", "g", false},    {"5", "b", false},   {"5", "{RET}x{RET}", false},
      {"5", "{F1}", false}, {"5", "k", true},    {"5", "j", true},
      {"5", "l", true},     {"5", "^", true},    {"5", "-", true},
      {"5", " ", true},     {"5", "{F4}", true}, {"5", "\\", false},
      {"1", "c", true},     {"1", "{F1}", true}, {"1", "b", true},
      {"1", "M", true},     {"1", "ｿ", true},    {"1", "d", false},
      {"1", "g", false},    {"1", "x", false},   {"1", "=", true},
      {"1", "ﾍ", true},     {"1", "K", true},    {"1", "\\", false},
  };
  // Five lines, so a save is visible as 17 more line ends; a page that was not saved keeps these
  // exact bytes.
  const std::string five = sjis_lines({"a", "b", "c", "d", "e"});
  for (const auto& c : cases) {
    TempDir dir;
    prepare_workdir(dir.path());
    write_bytes(dir / "00000001.B98", five);
    auto run = run_program(dir.path(), std::string("1") + c.mode + c.keys);
    const std::string stored = read_bytes(dir / "00000001.B98");
    EXPECT_EQ(stored, c.saved ? five + repeat("\r\n", 17) : five)
        << "mode " << c.mode << " keys " << c.keys;
    // Whatever the key did, the page is on screen again as its file holds it.
    EXPECT_EQ(run->row(2).substr(0, 8), "PAGE = 1") << c.keys;
    EXPECT_EQ(run->row(3), std::string(16, ' ') + "a") << c.keys;
  }
}

TEST(KeyLoop, ThePictureKeySavesOnlyWhenThePageHasAPictureCommand) {
  for (const char* command : {"gload PIC", "gfile"}) {
    TempDir dir;
    prepare_workdir(dir.path());
    const std::string page = page_bytes(rows_with(21, command));
    // Cuts the last CR LF, leaving 21 lines. Loading treats row 22 as empty and a save writes its
    // line end back, so the full page in the file proves that the save took place.
    write_bytes(dir / "00000001.B98", page.substr(0, page.size() - 2));
    run_program(dir.path(), "15\\");
    EXPECT_EQ(read_bytes(dir / "00000001.B98"), page) << command;
  }
}

TEST(KeyLoop, TypingMovesTheBarDownAndFromTheLastRowBackToTheFirst) {
  TempDir dir;
  prepare_workdir(dir.path());
  // 19 DOWNs lead from card row 1 to row 20, which is screen row 22.
  const std::string to_last = "11" + repeat("{DOWN}", 19) + "{RET}last{RET}";

  auto typed = run_program(dir.path(), to_last);
  EXPECT_TRUE(bar_on(typed->con, 3));
  EXPECT_FALSE(bar_on(typed->con, 22));
  EXPECT_EQ(typed->row(22), std::string(16, ' ') + "last");

  // The second RETURN opens the input again without moving the bar, so "first" landing in row 1
  // shows that the input follows the wrapped bar.
  run_program(dir.path(), to_last + "{RET}first{RET}{ESC}");
  std::vector<std::string> rows(22);
  rows[0] = "first";
  rows[19] = "last";
  EXPECT_EQ(read_bytes(dir / "00000001.B98"), page_bytes(rows));
}

TEST(KeyLoop, KeysAtTheEdgesDoNothing) {
  {
    TempDir dir;
    prepare_workdir(dir.path());
    // UP on row 1 leaves the bar there, so "a" is stored in the first row.
    run_program(dir.path(), "11{UP}{RET}a{RET}{ESC}");
    EXPECT_EQ(read_bytes(dir / "00000001.B98"), page_bytes({"a"}));
  }
  {
    TempDir dir;
    prepare_workdir(dir.path());
    // One DOWN more than the 19 that reach the last row; the extra press must not wrap as typing
    // does.
    run_program(dir.path(), "11" + repeat("{DOWN}", 20) + "{RET}z{RET}{ESC}");
    EXPECT_EQ(read_bytes(dir / "00000001.B98"), page_bytes(rows_with(20, "z")));
  }
  {
    TempDir dir;
    prepare_workdir(dir.path());
    auto run = run_program(dir.path(), "11{LEFT}");
    EXPECT_EQ(run->row(2), "PAGE = 1");
    // Loading a missing page creates it with zero bytes, while a save would leave 22 line ends.
    EXPECT_EQ(read_bytes(dir / "00000001.B98"), "") << "no save without a page change";
  }
  {
    TempDir dir;
    prepare_workdir(dir.path(), 999999, 999999);
    auto run = run_program(dir.path(), "11{RIGHT}");
    EXPECT_EQ(run->row(2), "PAGE = 999999");
    EXPECT_EQ(read_bytes(dir / "00999999.B98"), "");
    // Page 1000000 would need this name; RIGHT on the last page must not even open it.
    EXPECT_FALSE(fs::exists(dir / "01000000.B98"));
  }
}

// The row input takes no character that would pass the cell's 64 bytes: it
// beeps, and RETURN stores what was taken, so nothing typed is lost whole.
TEST(KeyLoop, TheRowInputTakesNoCharacterPast64BytesAndStoresTheRest) {
  // The limit is in bytes, not characters: 32 full-width characters fill the 64, and so do 64
  // half-width ones. Each refused character beeps once, so 70 typed give 6 beeps. After 63 bytes a
  // two-byte character is refused, yet a following "y" still fits.
  const struct {
    std::string typed;
    std::string stored;
    int beeps;
  } cases[] = {
      {repeat("x", 64), repeat("x", 64), 0},
      {repeat("x", 65), repeat("x", 64), 1},
      {repeat("x", 70), repeat("x", 64), 6},
      {repeat("あ", 32), repeat("あ", 32), 0},
      {repeat("あ", 33), repeat("あ", 32), 1},
      {repeat("ｱ", 64), repeat("ｱ", 64), 0},
      {repeat("x", 63) + "あ", repeat("x", 63), 1},
      {repeat("x", 63) + "あy", repeat("x", 63) + "y", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    TempDir dir;
    prepare_workdir(dir.path());
    write_bytes(dir / "00000001.B98", page_bytes({"keep1", "", "old3"}));
    // RETURN after "new2" moves the bar from row 2 to row 3, where the next RETURN opens the input
    // for the text under test. It replaces "old3", and the bar then stands on row 4, screen row 6.
    const std::string script = "11{DOWN}{RET}new2{RET}{RET}" + c.typed + "{RET}";

    auto run = run_program(dir.path(), script);
    EXPECT_EQ(run->con.beep_count(), c.beeps);
    EXPECT_EQ(run->row(5), std::string(16, ' ') + c.stored);
    EXPECT_EQ(run->row(4), std::string(16, ' ') + "new2");
    EXPECT_TRUE(bar_on(run->con, 6));

    run_program(dir.path(), script + "{ESC}");
    EXPECT_EQ(read_bytes(dir / "00000001.B98"), page_bytes({"keep1", "new2", c.stored}));
  }
}

TEST(KeyLoop, EscapeStoresTheCurrentPageForTheNextStart) {
  TempDir dir;
  prepare_workdir(dir.path(), 9, 1);
  // Six RIGHTs lead from page 1 to page 7; the highest page stays 9 because 7 does not pass it.
  run_program(dir.path(), "11" + repeat("{RIGHT}", 6) + "{RET}seven{RET}{ESC}");
  const std::string labels = read_bytes(dir / "KEMO_DAT.DEF");
  // Each counter line is five bytes, a digit between two blanks and CR LF, so the first ten hold
  // MPAGE and then PAGE.
  EXPECT_EQ(labels.substr(0, 10), " 9 \r\n 7 \r\n");
  EXPECT_EQ(read_bytes(dir / "00000007.B98"), page_bytes({"seven"}));

  auto next = run_program(dir.path(), "11");
  EXPECT_EQ(next->row(2), "PAGE = 7");
  EXPECT_EQ(next->row(3), std::string(16, ' ') + "seven");
}

TEST(KeyLoop, StopOnlySoundsTheBuzzer) {
  TempDir dir;
  prepare_workdir(dir.path());
  // STOP comes between two entries. The second one still goes to the next row, so STOP neither
  // moved the bar nor left the card.
  auto run = run_program(dir.path(), "11{RET}abc{RET}{STOP}{RET}def{RET}");
  EXPECT_EQ(run->con.buzzer_switch_count(), 24);
  EXPECT_EQ(run->row(3), std::string(16, ' ') + "abc");
  EXPECT_EQ(run->row(4), std::string(16, ' ') + "def");
}

// Closing the window or terminal arrives as an event, not a key.
std::unique_ptr<testing::Run> run_then_close(const TempDir& dir, std::string_view script) {
  std::vector<InputEvent> events = parse_key_script(script);
  // Placed after the script's events, so the program has worked through the keys before it meets
  // the close.
  events.push_back(InputEvent::close());
  auto run = std::make_unique<testing::Run>(
      std::move(events), DriveMap{{'A', dir.path().string()}},
      PrinterSink{PrinterSink::Kind::File, (dir / "PRINTER.PRN").string()});
  // The full name selects the program itself; the plain name here is the test helper that takes a
  // directory and a script.
  run->end = kartello::run_program(run->con, run->files, run->printer);
  return run;
}

TEST(KeyLoop, ClosingOnTheCardScreenSavesThePageAndTheCounters) {
  TempDir dir;
  prepare_workdir(dir.path(), 2, 2);
  // RIGHT goes from page 2, the highest so far, to page 3, and loading that page raises MPAGE to 3
  // as well. Closing then has to save the row and both counters without an ESC.
  auto run = run_then_close(dir, "11{RIGHT}{RET}abc{RET}");
  EXPECT_EQ(run->end, RunEnd::ProgramEnd);
  EXPECT_EQ(read_bytes(dir / "00000003.B98"), page_bytes({"abc"}));
  EXPECT_EQ(read_bytes(dir / "KEMO_DAT.DEF").substr(0, 10), " 3 \r\n 3 \r\n");
}

TEST(KeyLoop, ClosingAfterTheCardScreenWasLeftWritesNoPage) {
  TempDir dir;
  prepare_workdir(dir.path());
  auto run = run_then_close(dir, "11{RET}abc{RET}{ESC}");
  EXPECT_EQ(run->end, RunEnd::ProgramEnd);
  // The save made on leaving the card empties the rows in memory, so saving again at the close
  // would replace "abc" with 22 empty lines.
  EXPECT_EQ(read_bytes(dir / "00000001.B98"), page_bytes({"abc"}));
}

}  // namespace
}  // namespace kartello
