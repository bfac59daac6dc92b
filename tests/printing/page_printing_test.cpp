// The print run as a user starts it from the main menu, with the printer
// sink a file of the test's own: the bytes on paper, sheet by sheet.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/sjis.h"
#include "support/poppler.h"
#include "support/program.h"

namespace kartello {
namespace {

using testing::expect_screen;
using testing::item_label_bytes;
using testing::page_file_bytes;
using testing::read_bytes;
using testing::run_program;
using testing::RunOptions;
using testing::settings_with;
using testing::sjis_lines;
using testing::TempDir;
using testing::write_bytes;

namespace fs = std::filesystem;

const std::string kFeed = "\x0C";
const std::string kSeparator = std::string(79, '-') + "\r\n";

// A printed row of an empty caption: 16 blanks, "：" and the row.
std::string row_line(std::string_view utf8_row) {
  return std::string(16, ' ') + sjis_lines({std::string("：") + std::string(utf8_row)});
}

// The 20 printed rows of a card whose rows are `first` then empty.
std::string card_rows(std::initializer_list<std::string_view> first = {}) {
  std::string lines;
  int r = 0;
  for (std::string_view row : first) {
    lines += row_line(row);
    ++r;
  }
  for (; r < 20; ++r) lines += row_line("");
  return lines;
}

std::string page_line(int page) { return "Page = " + std::to_string(page) + " \r\n"; }

// Keys from the main menu: the print menu, page printing, the range.
std::string range_keys(std::string_view start, std::string_view end) {
  return "31" + std::string(start) + "{RET}" + std::string(end) + "{RET}";
}
// The same, and yes to start the run.
std::string print_keys(std::string_view start, std::string_view end) {
  return range_keys(start, end) + "Y";
}

const std::string kClosingMessage =
    sjis::to_utf8(sjis::lit("指定ページ印刷を終了しました。　何かキーを押して下さい！！"));

class PagePrintingTest : public ::testing::Test {
 protected:
  // Pages 1 to `pages` with one row each ("card 1", ...), empty captions.
  void write_cards(int pages, std::string_view settings) {
    write_bytes(dir / "NOVASYS.DEF", settings);
    write_bytes(dir / "KEMO_DAT.DEF", item_label_bytes(pages, 1));
    for (int p = 1; p <= pages; ++p) {
      write_bytes(dir / ("0000000" + std::to_string(p) + ".B98"),
                  page_file_bytes({"card " + std::to_string(p)}));
    }
  }
  std::string printed() const { return read_bytes(dir / "PRINTER.PRN"); }

  TempDir dir;
};

TEST_F(PagePrintingTest, WithTheFirstValuesEveryCardTakesASheet) {
  write_cards(2, testing::reset_settings_bytes());
  auto run = run_program(dir.path(), print_keys("1", "2"));
  EXPECT_EQ(printed(), page_line(1) + card_rows({"card 1"}) + kSeparator + kFeed +  //
                           page_line(2) + card_rows({"card 2"}) + kSeparator + kFeed);
  EXPECT_EQ(run->row(run->con.cursor_row()), kClosingMessage) << run->screen();
}

// Two cards share a sheet when a third would not fit; the run sends no form
// feed of its own at the end.
TEST_F(PagePrintingTest, WithPageOffCardsShareASheet) {
  write_cards(3, settings_with("Page Off", "Yes", " 56 "));
  run_program(dir.path(), print_keys("1", "3"));
  EXPECT_EQ(printed(), page_line(1) + card_rows({"card 1"}) + kSeparator +  //
                           page_line(2) + card_rows({"card 2"}) + kSeparator + kFeed +
                           page_line(3) + card_rows({"card 3"}) + kSeparator);
}

// A card that fills its sheet goes on on the next: the row that finds the
// sheet full is the first line there.
TEST_F(PagePrintingTest, ACardThatFillsTheSheetGoesOnOnTheNext) {
  write_cards(1, settings_with("Page Off", "No", " 10 "));
  auto run = run_program(dir.path(), print_keys("1", "1"));
  std::string rows_1_to_11 = row_line("card 1");
  for (int r = 2; r <= 11; ++r) rows_1_to_11 += row_line("");
  std::string rows_12_to_20;
  for (int r = 12; r <= 20; ++r) rows_12_to_20 += row_line("");
  EXPECT_EQ(printed(), rows_1_to_11 + kFeed + rows_12_to_20 + kSeparator + kFeed);
}

// No sheet is ever blank: only a row that is printed asks whether the sheet
// is full, and a sheet without a line never is, whatever the lines per sheet
// (0 or below are taken as typed). The form feed after each card stays. The
// same job as a PDF has a sheet for every form feed, and ink on each.
TEST_F(PagePrintingTest, NoSheetIsEverBlank) {
  std::string every_row_a_sheet = row_line("card 1");
  for (int r = 2; r <= 20; ++r) every_row_a_sheet += kFeed + row_line("");
  std::string rows_1_to_11 = row_line("card 1");
  for (int r = 2; r <= 11; ++r) rows_1_to_11 += row_line("");
  std::string mark_1_to_11;
  for (int r = 1; r <= 11; ++r) mark_1_to_11 += "{RET}{DOWN}";
  const struct {
    const char* what;
    const char* KP;
    const char* AP;
    std::string keys;
    std::string printed;
  } cases[] = {
      {"no row chosen, 0 lines", "Page Off", " 0 ", "32g1{RET}2{RET}Y",
       kSeparator + kFeed + kSeparator + kFeed},
      {"no row chosen, below 0", "Page Off", "-3 ", "32g1{RET}2{RET}Y",
       kSeparator + kFeed + kSeparator + kFeed},
      {"0 lines", "Page on", " 0 ", print_keys("1", "1"), every_row_a_sheet + kSeparator + kFeed},
      {"below 0: no feed first", "Page on", "-3 ", print_keys("1", "1"),
       every_row_a_sheet + kSeparator + kFeed},
      {"the separator after a full sheet", "Page Off", " 10 ",
       "32" + mark_1_to_11 + "g1{RET}1{RET}Y", rows_1_to_11 + kSeparator + kFeed},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    write_cards(2, settings_with(c.KP, "No", c.AP));
    fs::remove(dir / "PRINTER.PRN");
    run_program(dir.path(), c.keys);
    EXPECT_EQ(printed(), c.printed);

    RunOptions options;
    options.printer = PrinterSink{PrinterSink::Kind::Pdf, (dir / "job.pdf").string()};
    run_program(dir.path(), c.keys, options);
    const std::vector<long> ink = testing::rendered_ink(dir / "job.pdf", dir.path());
    const auto feeds = std::count(c.printed.begin(), c.printed.end(), '\x0C');
    EXPECT_EQ(static_cast<long>(ink.size()), feeds);
    for (long sheet : ink) EXPECT_GT(sheet, 0);
  }
}

TEST_F(PagePrintingTest, AStartAboveTheEndPrintsNothing) {
  write_cards(3, testing::reset_settings_bytes());
  auto run = run_program(dir.path(), print_keys("3", "2"));
  EXPECT_FALSE(fs::exists(dir / "PRINTER.PRN"));
  expect_screen(*run, {"□□□Kartello□□□    Version 4.00  Kartello for Linux", "", "",
                       " 指定ページ［全行］  印刷", "", "", " 開始ページ　＝　３",
                       " 終了ページ　＝　２", "", " ただ今印刷中です、、、、、、", "", "",
                       "指定ページ印刷を終了しました。　何かキーを押して下さい！！"});
}

// An end above the highest page, a start below 1 and a page number with a
// fraction are refused before anything is printed or any file is named.
TEST_F(PagePrintingTest, ARangeThatNamesNoPagesIsRefused) {
  struct Case {
    const char* start;
    const char* end;
  };
  for (const Case& c : {Case{"1", "4"}, Case{"0", "2"}, Case{"", "2"}, Case{"-1", "2"},
                        Case{"1.5", "2"}, Case{"1", "2.5"}}) {
    SCOPED_TRACE(std::string(c.start) + " to " + c.end);
    write_cards(3, testing::reset_settings_bytes());
    const auto before = testing::entries_of(dir.path());
    auto run = run_program(dir.path(), range_keys(c.start, c.end));
    EXPECT_EQ(testing::entries_of(dir.path()), before);
    expect_screen(*run, {"□□□Kartello□□□    Version 4.00  Kartello for Linux", "", "",
                         " 指定ページ［全行］  印刷", "", "", "", "", "", "番号指定エラー!", "", "",
                         "指定ページ印刷を終了しました。　何かキーを押して下さい！！"});
    EXPECT_EQ(run->con.beep_count(), 1);
  }
}

// A page never written prints its page line and separator, and its file is
// left empty; a page file shorter than the card prints the rows it holds.
TEST_F(PagePrintingTest, MissingRowsAreNotPrinted) {
  write_cards(3, settings_with("Page Off", "Yes", " 56 "));
  fs::remove(dir / "00000002.B98");
  write_bytes(dir / "00000003.B98", sjis_lines({"one", "", "three"}));
  run_program(dir.path(), print_keys("2", "3"));
  EXPECT_EQ(printed(), page_line(2) + kSeparator + page_line(3) + row_line("one") + row_line("") +
                           row_line("three") + kSeparator);
  EXPECT_EQ(read_bytes(dir / "00000002.B98"), "");
}

// A deck registered as "\X" and chosen from the registry has the data path
// "A:\X": its files are X00000001.B98 ... beside a deck of plain names in
// the same folder, and the print run reads and makes only its own.
TEST_F(PagePrintingTest, TheRunReadsThePagesTheDataPathPrefixNames) {
  write_bytes(dir / "NOVASYS.DEF", settings_with("Page Off", "Yes", " 56 "));
  write_bytes(dir / "KEMO_DAT.DEF", item_label_bytes(3, 1));
  write_bytes(dir / "XKEMO_DAT.DEF", item_label_bytes(3, 1));
  for (int p = 1; p <= 3; ++p) {
    write_bytes(dir / ("0000000" + std::to_string(p) + ".B98"), page_file_bytes({"other deck"}));
  }
  write_bytes(dir / "X00000001.B98", sjis_lines({"x one"}));
  write_bytes(dir / "X00000002.B98", sjis_lines({"x two"}));
  run_program(dir.path(),
              "423\\X{RET}prefixed{RET}y{IDLE 5}421{RET}{IDLE 5}" + print_keys("1", "3"));
  EXPECT_EQ(read_bytes(dir / "NOVASYS.DEF").substr(0, 6), "A:\\X\r\n");
  EXPECT_EQ(printed(), page_line(1) + row_line("x one") + kSeparator + page_line(2) +
                           row_line("x two") + kSeparator + page_line(3) + kSeparator);
  EXPECT_EQ(read_bytes(dir / "X00000003.B98"), "");
  EXPECT_EQ(read_bytes(dir / "00000003.B98"), page_file_bytes({"other deck"}));
}

// The caption column: padded to 16 bytes, or cut to 16 without splitting a
// full-width character.
TEST_F(PagePrintingTest, CaptionsFillSixteenBytes) {
  write_cards(1, settings_with("Page on", "No", " 56 "));
  write_bytes(dir / "KEMO_DAT.DEF",
              item_label_bytes(1, 1, {"a一二三四五六七八九x", "氏名", "ABCDEFGHIJKLMNOP"}));
  write_bytes(dir / "00000001.B98", sjis_lines({"row 1", "row 2", "row 3"}));
  run_program(dir.path(), print_keys("1", "1"));
  EXPECT_EQ(printed(), sjis_lines({"a一二三四五六七 ：row 1", "氏名            ：row 2",
                                   "ABCDEFGHIJKLMNOP：row 3"}) +
                           kSeparator + kFeed);
}

// Chosen-rows printing: the rows marked on the selection screen, in every
// card of the range; a row marked twice is unmarked again.
TEST_F(PagePrintingTest, ChosenRowsArePrintedAlone) {
  write_cards(2, settings_with("Page Off", "Yes", " 56 "));
  write_bytes(dir / "00000001.B98", page_file_bytes({"one", "two", "three", "four"}));
  const std::string range = "1{RET}2{RET}Y";
  run_program(dir.path(), "32{DOWN}{RET}{DOWN}{RET}{RET}{DOWN}{RET}g" + range);
  EXPECT_EQ(printed(), page_line(1) + row_line("two") + row_line("four") + kSeparator +
                           page_line(2) + row_line("") + row_line("") + kSeparator);

  // No row chosen: the page lines and the separators alone.
  fs::remove(dir / "PRINTER.PRN");
  auto none = run_program(dir.path(), "32g" + range);
  EXPECT_EQ(printed(), page_line(1) + kSeparator + page_line(2) + kSeparator);
  EXPECT_EQ(none->row(1), sjis::to_utf8(sjis::lit("指定行印刷")));
  EXPECT_EQ(none->row(3), sjis::to_utf8(sjis::lit(" 指定ページ［指定行］印刷")));

  // ESC leaves the selection for the main menu, printing nothing, and the
  // next page printing prints every row again.
  fs::remove(dir / "PRINTER.PRN");
  run_program(dir.path(), "32{DOWN}{RET}{ESC}31" + range);
  EXPECT_EQ(printed(), page_line(1) + card_rows({"one", "two", "three", "four"}) + kSeparator +
                           page_line(2) + card_rows({"card 2"}) + kSeparator + kFeed);
}

// ESC is seen between two cards: the run ends before that card's separator;
// other keys typed meanwhile are dropped.
TEST_F(PagePrintingTest, EscBetweenCardsEndsTheRun) {
  write_cards(3, testing::reset_settings_bytes());
  auto run = run_program(dir.path(), print_keys("1", "3") + "{ESC}");
  EXPECT_EQ(printed(), page_line(1) + card_rows({"card 1"}));
  EXPECT_EQ(run->row(run->con.cursor_row()), kClosingMessage);

  fs::remove(dir / "PRINTER.PRN");
  run_program(dir.path(), print_keys("1", "3") + "x{ESC}");
  EXPECT_EQ(printed(), page_line(1) + card_rows({"card 1"}) + kSeparator + kFeed + page_line(2) +
                           card_rows({"card 2"}));
}

// A printer that fails shows its error, never the closing message: a
// command that cannot be started, quits at once or ends with a failure
// status gives the device error, a full disk under the printer file its
// disk code.
TEST_F(PagePrintingTest, AFailedPrinterShowsItsError) {
  const fs::path failing = dir / "failing-printer";
  write_bytes(failing, "#!/bin/sh\ncat >/dev/null\nexit 3\n");
  fs::permissions(failing, fs::perms::owner_all);
  struct Case {
    PrinterSink sink;
    const char* error;
  };
  for (const Case& c : {
           Case{{PrinterSink::Kind::Command, failing.string()}, "ERR = 57   ERL= 6213"},
           Case{{PrinterSink::Kind::Command, "kartello-no-such-command"}, "ERR = 57   ERL= 6211"},
           // It may quit before or after the job is written to it.
           Case{{PrinterSink::Kind::Command, "false"}, "ERR = 57   ERL= 621"},
           Case{{PrinterSink::Kind::File, "/dev/full"}, "ERR = 68   ERL= 6211"},
       }) {
    SCOPED_TRACE(c.sink.target);
    write_cards(2, testing::reset_settings_bytes());
    RunOptions options;
    options.printer = c.sink;
    auto run = run_program(dir.path(), print_keys("1", "2"), options);
    // The box stands over the lines printed so far.
    EXPECT_EQ(run->row(10).substr(run->row(10).find("【")), "【ERROR!】") << run->screen();
    EXPECT_EQ(run->row(15).substr(run->row(15).find("ERR"), std::string(c.error).size()), c.error);
    EXPECT_EQ(run->screen().find(kClosingMessage), std::string::npos);
  }
}

// The same job as a PDF: the lines of the printer file, a sheet for every
// form feed, and every sheet renders.
TEST_F(PagePrintingTest, APdfHoldsTheSameSheets) {
  write_cards(2, testing::reset_settings_bytes());
  write_bytes(dir / "KEMO_DAT.DEF", item_label_bytes(2, 1, {"氏名", "ｶﾅ"}));
  write_bytes(dir / "00000001.B98", sjis_lines({"山田　太郎", "ﾔﾏﾀﾞ", "x, \"y\""}));
  run_program(dir.path(), print_keys("1", "2"));
  RunOptions options;
  options.printer = PrinterSink{PrinterSink::Kind::Pdf, (dir / "job.pdf").string()};
  run_program(dir.path(), print_keys("1", "2"), options);

  // pdftotext spaces words by its own measure, so runs of blanks are
  // compared as one; the columns themselves are the platform's tests.
  const auto squeezed = [](std::string text) {
    // pdftotext reads the full-width blank as a word gap, too.
    const std::string wide_blank = "\u3000";
    for (std::size_t at; (at = text.find(wide_blank)) != std::string::npos;) {
      text.replace(at, wide_blank.size(), " ");
    }
    std::string out;
    for (char c : text) {
      if (c == '\r') continue;
      if (c == ' ' && (out.empty() || out.back() == ' ' || out.back() == '\n')) continue;
      if (c == '\n' && !out.empty() && out.back() == ' ') out.pop_back();
      out += c;
    }
    return out;
  };
  const std::string from_pdf = testing::pdf_text(dir / "job.pdf");
  EXPECT_EQ(squeezed(from_pdf), squeezed(sjis::to_utf8(printed())));
  const std::vector<long> ink = testing::rendered_ink(dir / "job.pdf", dir.path());
  ASSERT_EQ(ink.size(), 2u);
  EXPECT_GT(ink[0], 0);
  EXPECT_GT(ink[1], 0);

  // A run that prints nothing makes no document: the last one stays.
  const std::string last_job = read_bytes(dir / "job.pdf");
  for (const std::string& keys : {print_keys("2", "1"), range_keys("1", "9")}) {
    run_program(dir.path(), keys, options);
    EXPECT_EQ(read_bytes(dir / "job.pdf"), last_job) << keys;
  }
}

}  // namespace
}  // namespace kartello
