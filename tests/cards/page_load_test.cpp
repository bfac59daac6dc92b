/*
 * Page files are checked byte for byte at two levels. The PageFile cases feed key scripts to the
 * whole program and compare screen rows and files; the PageSave and PageLoad cases call the page
 * routines on a DirectPage, whose state and disk failures they set themselves. A page is 22 rows
 * ended by CR LF: rows 1 to 20 appear on screen rows 3 to 22, rows 21 and 22 as indicators on
 * screen row 2. Runs sharing a directory start from the files the previous run left.
 */
#include "cards/page_load.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "cards/card_screen.h"
#include "platform/failing_host_fs.h"
#include "platform/failure.h"
#include "platform/key_script.h"
#include "platform/sjis.h"
#include "shell/key_labels.h"
#include "store/page_format.h"
#include "support/program.h"

namespace kartello {
namespace {

using testing::prepare_workdir;
using testing::read_bytes;
using testing::run_program;
using testing::sjis_lines;
using testing::TempDir;
using testing::write_bytes;
namespace fs = std::filesystem;

// A page of 22 empty rows, as the page save writes an untouched page.
const std::string kEmptyPage = [] {
  std::string bytes;
  for (int t = 0; t < 22; ++t) bytes += "\r\n";
  return bytes;
}();

// Lines `first`..`last` as "<prefix><n>", Shift-JIS with CR LF.
std::string numbered_lines(const std::string& prefix, int first, int last) {
  std::string bytes;
  for (int n = first; n <= last; ++n) bytes += prefix + std::to_string(n) + "\r\n";
  return bytes;
}

std::string empty_lines(int count) {
  std::string bytes;
  for (int n = 0; n < count; ++n) bytes += "\r\n";
  return bytes;
}

std::string item_label_file(long mpage, long page) {
  return " " + std::to_string(mpage) + " \r\n " + std::to_string(page) + " \r\n" + empty_lines(20);
}

TEST(PageFile, LivesInTheDataDirectoryUnderItsBaseName) {
  const struct {
    long page;
    const char* file;
  } cases[] = {{1, "00000001.B98"}, {25, "00000025.B98"}, {999999, "00999999.B98"}};
  for (const auto& c : cases) {
    TempDir dir;
    write_bytes(dir / "NOVASYS.DEF", sjis_lines({"A:\\CARDS\\", "A", "\\CARDS\\", "None", "Page on",
                                                 "Yes", " 56 ", " 5 ", " 4 ", "\\"}));
    fs::create_directory(dir / "CARDS");
    write_bytes(dir / "CARDS" / "KEMO_DAT.DEF", item_label_file(c.page, c.page));

    auto run = run_program(dir.path(), "11{ESC}");

    ASSERT_TRUE(fs::exists(dir / "CARDS" / c.file)) << c.file << "\n" << run->screen();
    // Leaving an untouched page writes its 22 empty rows.
    EXPECT_EQ(read_bytes(dir / "CARDS" / c.file), kEmptyPage) << c.file;
    EXPECT_FALSE(fs::exists(dir / c.file)) << c.file;
  }
}

TEST(PageFile, RightArrowOnTheHighestPageCreatesTheNextPageAtOnce) {
  TempDir dir;
  prepare_workdir(dir.path(), 3, 3);
  write_bytes(dir / "00000003.B98", sjis_lines({"three"}));

  auto turned = run_program(dir.path(), "11{RIGHT}");
  EXPECT_EQ(turned->row(2), "PAGE = 4");
  ASSERT_TRUE(fs::exists(dir / "00000004.B98"));
  // Turning to a missing page creates it with no bytes at all; only saving it on the way out gives
  // it the 44 bytes of kEmptyPage, as the second run shows.
  EXPECT_EQ(read_bytes(dir / "00000004.B98"), "");
  EXPECT_EQ(read_bytes(dir / "00000003.B98"), "three\r\n" + empty_lines(21));
  // The counters reach their file only through ESC.
  EXPECT_EQ(read_bytes(dir / "KEMO_DAT.DEF"), item_label_file(3, 3));

  // The counter file still says 3, so this run opens on page 3 again although page 4 now has a
  // file. Turning right repeats the step, and ESC then stores 4 for both counters.
  run_program(dir.path(), "11{RIGHT}{ESC}");
  EXPECT_EQ(read_bytes(dir / "KEMO_DAT.DEF"), item_label_file(4, 4));
  EXPECT_EQ(read_bytes(dir / "00000004.B98"), kEmptyPage);
}

TEST(PageFile, AShortFileLeavesTheRowsItDoesNotHoldEmpty) {
  TempDir dir;
  prepare_workdir(dir.path(), 2, 1);
  // Page 1 has commands in rows 21 and 22 so that a load of the shorter page 2 that failed to
  // reset those rows would show up as indicators beside PAGE = 2.
  write_bytes(dir / "00000001.B98", numbered_lines("r", 1, 20) + "gload P\r\nLINK 2\r\n");
  const std::string five = sjis_lines({"a", "b", "c", "d", "e"});
  write_bytes(dir / "00000002.B98", five);

  auto shown = run_program(dir.path(), "11{RIGHT}");
  const char* rows[] = {"a", "b", "c", "d", "e"};
  for (int t = 1; t <= 5; ++t) {
    EXPECT_EQ(shown->row(t + 2), std::string(16, ' ') + rows[t - 1]) << t;
  }
  for (int t = 6; t <= 20; ++t) EXPECT_EQ(shown->row(t + 2), "") << t;
  EXPECT_EQ(shown->row(2), "PAGE = 2") << "no indicators of page 1 may remain";
  EXPECT_EQ(read_bytes(dir / "00000002.B98"), five) << "showing a page does not write it";

  run_program(dir.path(), "11{RIGHT}{ESC}");
  EXPECT_EQ(read_bytes(dir / "00000002.B98"), five + empty_lines(17));
}

TEST(PageFile, ALongFileTakesRows21And22AndIgnoresTheRest) {
  TempDir dir;
  prepare_workdir(dir.path());
  const std::string first22 = numbered_lines("L", 1, 20) + "gfile\r\nLINK 9\r\n";
  write_bytes(dir / "00000001.B98", first22 + numbered_lines("L", 23, 30));

  auto shown = run_program(dir.path(), "11");
  EXPECT_EQ(shown->row(22), std::string(16, ' ') + "L20");
  EXPECT_EQ(shown->row(23), "");
  const std::string indicators = shown->row(2);
  ASSERT_GE(indicators.size(), 61u) << indicators;
  EXPECT_EQ(indicators.substr(33, 17), "Set GFile Command");
  EXPECT_EQ(indicators.substr(52), "Link to  9");

  run_program(dir.path(), "11{ESC}");
  EXPECT_EQ(read_bytes(dir / "00000001.B98"), first22);
}

TEST(PageFile, CommasQuotesAndBlanksSurviveASaveAndALoad) {
  TempDir dir;
  prepare_workdir(dir.path());
  // Each line has to be taken whole: reading it as comma-separated fields would split these rows,
  // strip their quotes or trim their outer blanks.
  const std::vector<std::string> stored = {"a, \"b\" ,c\"", "  lead and trail  ",
                                           "\"quoted, whole\"", sjis::lit("全角，\"カナ\"")};
  std::string bytes;
  for (const std::string& row : stored) bytes += row + "\r\n";
  bytes += empty_lines(16) + "gload \"x,y\"\r\nLINK 3,4\r\n";
  write_bytes(dir / "00000001.B98", bytes);

  auto shown = run_program(dir.path(), "11");
  EXPECT_EQ(shown->row(3), std::string(16, ' ') + "a, \"b\" ,c\"");

  // Four DOWN keys move from row 1 to row 5, the first empty one. The typed text keeps its
  // trailing blank, and rows 6 to 20 stay empty, hence the 15 empty lines expected.
  run_program(dir.path(), "11{DOWN}{DOWN}{DOWN}{DOWN}{RET}x,\"y\", z {RET}{ESC}");
  std::string expected;
  for (const std::string& row : stored) expected += row + "\r\n";
  expected += "x,\"y\", z \r\n" + empty_lines(15) + "gload \"x,y\"\r\nLINK 3,4\r\n";
  EXPECT_EQ(read_bytes(dir / "00000001.B98"), expected);
}

// The page routines on a program state of their own, without the runner.
struct DirectPage {
  // Members are constructed in this order, and later ones are built from earlier ones: con from
  // backend, files from dir and host, app from con, files and printer. Moving one above what it
  // needs would use an object not yet constructed. dir is destroyed last, after everything that
  // works in it.
  TempDir dir;
  testing::FailingHostFs host;
  HeadlessBackend backend;
  Console con{backend, testing::test_font()};
  DosFiles files{{{'A', dir.path().string()}}, host};
  Printer printer{PrinterSink{PrinterSink::Kind::File, (dir / "PRINTER.PRN").string()}};
  App app{con, files, printer};

  explicit DirectPage(std::string_view script = "") : backend(parse_key_script(script)) {
    app.st.DD = "A:\\";
  }
  fs::path page_file(long page) const { return dir / (base_name(page, 0) + ".B98"); }
};

TEST(PageSave, KeepsTheRowsOnlyWhenAskedTo) {
  // The file must be the same in both modes; Rows decides only what remains in memory. Rows 1 and
  // 22 stand for both ends of the range.
  for (Rows cp : {Rows::Emptied, Rows::Kept}) {
    DirectPage page;
    page.app.st.PAGE = 5;
    page.app.st.MEMO[1] = "one";
    page.app.st.MEMO[22] = "LINK 7";
    PW(page.app, cp);
    EXPECT_EQ(read_bytes(page.page_file(5)), "one\r\n" + empty_lines(20) + "LINK 7\r\n");
    EXPECT_EQ(page.app.st.MEMO[1], cp == Rows::Kept ? "one" : "") << static_cast<int>(cp);
    EXPECT_EQ(page.app.st.MEMO[22], cp == Rows::Kept ? "LINK 7" : "") << static_cast<int>(cp);
    EXPECT_EQ(page.con.help_trap(), TrapState::Off);
  }
}

TEST(PageSave, DropsTheRestOfAFunctionKeyLabel) {
  DirectPage page("{F1}{IDLE 1}x");
  page.app.st.PAGE = 1;
  set_entry_labels(page.app);
  // F1 queues its label "Copy" one character per poll. Taking the C leaves "opy" pending at the
  // moment of the save; {IDLE 1} then gives one empty poll before the typed x.
  ASSERT_EQ(page.con.poll_key(), "C");
  PW(page.app, Rows::Emptied);
  // "opy" is gone; what the user types next is not.
  EXPECT_EQ(page.con.poll_key(), "");
  EXPECT_EQ(page.con.poll_key(), "x");
}

// Emptying is asked for, yet the typed row must survive: the rows may be cleared only after the
// write has succeeded, or a full disk would lose the text both in memory and on disk.
TEST(PageSave, AFailedSaveLeavesTheFileAndTheRowsAsTheyWere) {
  DirectPage page;
  const std::string before = sjis_lines({"stored before"});
  write_bytes(page.page_file(1), before);
  page.app.st.PAGE = 1;
  page.app.st.MEMO[1] = "typed since";
  // The disk fills up half way through writing the new content.
  page.host.fail(testing::HostOp::WriteAll, 1, ENOSPC);
  try {
    PW(page.app, Rows::Emptied);
    FAIL() << "the save reported success";
  } catch (const Failure& failure) {
    EXPECT_EQ(failure.code(), code::kDiskFull);
  }
  page.files.abandon_all();
  EXPECT_EQ(read_bytes(page.page_file(1)), before);
  EXPECT_EQ(page.app.st.MEMO[1], "typed since");
}

// MPAGE becomes the larger of itself and PAGE. BPAGE survives only when PAGE equals LINO: 7
// against 7 keeps 4, while 8 against 7 resets it to 0.
TEST(PageLoad, RaisesTheHighestPageAndForgetsTheWayBackUnlessAtTheTarget) {
  const struct {
    long page, mpage, lino, bpage;
    long want_mpage, want_bpage;
  } cases[] = {
      {10, 3, 0, 0, 10, 0},  // a page above the highest raises it
      {2, 3, 0, 0, 3, 0},    // never lowers it
      {7, 9, 7, 4, 9, 4},    // the link target keeps the way back
      {8, 9, 7, 4, 9, 0},    // any other page forgets it
  };
  for (const auto& c : cases) {
    DirectPage page;
    State& st = page.app.st;
    st.PAGE = c.page;
    st.MPAGE = c.mpage;
    st.LINO = c.lino;
    st.BPAGE = c.bpage;
    st.MEMO[21] = "left from before";
    EXPECT_EQ(PAGE_NEXT(page.app), Screen::FRAME_DRAW);
    EXPECT_EQ(st.MPAGE, c.want_mpage) << c.page;
    EXPECT_EQ(st.BPAGE, c.want_bpage) << c.page;
    EXPECT_EQ(st.MEMO[21], "") << "every load replaces all 22 rows";
    EXPECT_EQ(read_bytes(page.page_file(c.page)), "") << "a missing page is created empty";
  }
}

TEST(PageLoad, ClearsTheMarksOfTheRowSelectionOnlyWhenItLeftThem) {
  const struct {
    int bcp, bbk;
    bool cleared;
  } cases[] = {{0, 0, false}, {1, 0, true}, {0, 1, true}};
  for (const auto& c : cases) {
    DirectPage page;
    set_selection(page.app.st, c.bcp == 1   ? Selection::Copy
                               : c.bbk == 1 ? Selection::Search
                                            : Selection::None);
    // This box stands in for the marks: colour 3 around the probed pixel (10, 110). Without a
    // selection it has to survive the load, so an unconditional clear would fail the first case.
    page.con.fill_box(0, 100, 20, 120, 3);
    PAGE_NEXT(page.app);
    EXPECT_EQ(page.con.pixel(10, 110), c.cleared ? 0 : 3) << c.bcp << c.bbk;
    EXPECT_EQ(page.app.st.BCP(), 0);
    EXPECT_EQ(page.app.st.BBK(), 0);
  }
}

}  // namespace
}  // namespace kartello
