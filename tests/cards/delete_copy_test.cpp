/*
 * Checks deleting a page, copying a whole page and copying marked rows by playing keys into the
 * program and then looking at its screen and at the files in a temporary directory. Runs on the
 * same deck follow on from each other, since what one run saves the next one loads. A longer
 * script therefore repeats a shorter one from its start, which works as long as the shorter one
 * stopped before a save. Deleting changes the card in memory and reaches the file with the save on
 * ESC, whereas a confirmed copy is in the target's file at once.
 */
#include "cards/delete_copy.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "cards/deck.h"
#include "platform/failing_host_fs.h"
#include "support/program.h"

namespace kartello {
namespace {

using testing::entries_of;
using testing::FailingHostFs;
using testing::HostOp;
using testing::page_name;
using testing::page_shown;
using testing::page_with;
using testing::prepare_workdir;
using testing::read_bytes;
using testing::run_program;
using testing::RunOptions;
using testing::shown_row;
using testing::TempDir;
using testing::write_bytes;

// These texts are compared with the whole of screen row 1, so a change of one sign, full-width
// ones included, fails the tests.
const std::string kFirstQuestion = "このページを削除しますか？［Ｙ／Ｎ］（復活は出来ない）";
const std::string kSecondQuestion = "復活できません！削除しても良いですか？［Ｙ／Ｎ］";
const std::string kCopyPrompt = "このページを複写します。ページを選んで下さい！（連続）";
const std::string kPartialPrompt = "選択された部分を複写します（入力最大ページまで連続可）";
const std::string kCopyQuestion = "このページに複写してもよろしいですか？［Ｙ／Ｎ］";

// Page 2 of three is on the card screen: two rows, a picture command and a
// link; page 3 has rows, a picture command and a link of its own.
struct CopyDeck {
  TempDir dir;
  // Source and target differ in rows 1 to 3, 21 and 22, so after a copy each of these rows tells
  // which page it came from.
  std::string source = page_with({{1, "one"}, {2, "two"}, {21, "gload PIC"}, {22, "LINK 3"}});
  std::string target = page_with({{1, "t1"}, {2, "t2"}, {3, "t3"}, {21, "gfile"}, {22, "LINK 1"}});
  CopyDeck() {
    // Highest page 3, current page 2: `11` opens the card screen on page 2. Page 1 gets no file.
    prepare_workdir(dir.path(), 3, 2);
    write_bytes(dir / page_name(2), source);
    write_bytes(dir / page_name(3), target);
  }
  // Reads the file afresh at each call, so it shows what is saved and not what a run holds in
  // memory.
  std::string page(long n) const { return read_bytes(dir / page_name(n)); }
};

// The scripts grow by one answer per run. The first three leave the file alone, so each starts
// from the same page 2; the fourth adds the ESC that saves.
TEST(Delete, FunctionKey2AsksOnceAndFunctionKey8AnswersBothQuestions) {
  CopyDeck deck;
  auto first = run_program(deck.dir.path(), "11{F2}");
  EXPECT_EQ(first->row(1), kFirstQuestion);
  EXPECT_EQ(first->con.cell(0, 1).colour, 3);

  auto second = run_program(deck.dir.path(), "11{F2}{F8}");
  EXPECT_EQ(second->row(1), kSecondQuestion);
  EXPECT_EQ(second->con.cell(0, 1).colour, 2);
  EXPECT_EQ(second->con.beep_count(), 1);

  auto deleted = run_program(deck.dir.path(), "11{F2}{F8}{F8}");
  EXPECT_EQ(deleted->row(1), "");
  EXPECT_EQ(deleted->row(2), "PAGE = 2") << "no indicators";
  EXPECT_EQ(deleted->row(3), "");
  EXPECT_EQ(deleted->row(4), "");
  EXPECT_EQ(deck.page(2), deck.source) << "written by the next page save only";

  run_program(deck.dir.path(), "11{F2}{F8}{F8}{ESC}");
  // The deleted page keeps its file, which now holds 22 empty lines.
  EXPECT_EQ(deck.page(2), page_with({}));
}

TEST(Delete, DecliningEitherQuestionKeepsTheRowsTypedSinceTheLastSave) {
  // The first three answers decline the first question, the last two accept it and decline the
  // second. `x` and RETURN show that an answer need not be N to count as no.
  for (const char* answers : {"n", "x", "{F10}", "yn", "Y{RET}"}) {
    CopyDeck deck;
    // Two steps down from row 1 put `typed` in card row 3. The screen shows card row t in screen
    // row t + 2, hence row 5 below.
    const std::string keys = std::string("11{DOWN}{DOWN}{RET}typed{RET}d") + answers;
    auto run = run_program(deck.dir.path(), keys);
    EXPECT_EQ(run->row(1), "") << answers;
    EXPECT_EQ(run->row(3), shown_row("one")) << answers;
    EXPECT_EQ(run->row(5), shown_row("typed")) << answers;
    EXPECT_EQ(deck.page(2), deck.source) << answers << ": nothing is written";
    // The same keys can be played again because the first run saved nothing. ESC now saves, and
    // the file shows that rows 3, 21 and 22 outlived the declined delete.
    run_program(deck.dir.path(), keys + "{ESC}");
    EXPECT_EQ(deck.page(2),
              page_with({{1, "one"}, {2, "two"}, {3, "typed"}, {21, "gload PIC"}, {22, "LINK 3"}}))
        << answers;
  }
}

TEST(Delete, AFailedSaveAfterTheDeleteKeepsTheOldFile) {
  CopyDeck deck;
  FailingHostFs host;
  // The first rename is the one that puts the saved page in place on ESC, as the delete itself
  // writes nothing.
  host.fail(HostOp::RenamePath, 1, ENOSPC);
  RunOptions options;
  // The options hold a pointer, so `host` has to live until the run is over; declared before
  // `run`, it is destroyed after it.
  options.host = &host;
  auto run = run_program(deck.dir.path(), "11dyy{ESC}", options);
  EXPECT_NE(run->screen().find("ERR = 68"), std::string::npos) << run->screen();
  EXPECT_EQ(deck.page(2), deck.source);
}

TEST(PageCopy, CopiesRowsAndPictureCommandOntoEachConfirmedTargetWithoutTheLink) {
  const struct {
    const char* keys;  // after the data menu's entry
    long target;
    const char* why;
  } cases[] = {
      {"c{RIGHT}{RET}y", 3, "a target with a link loses it"},
      {"{F1}{RET}y", 2, "onto itself: rewritten with an empty link row"},
      {"c{RIGHT}{RIGHT}{LEFT}{RET}Y", 3, "stepping on and back"},
  };
  // Rows not named are empty lines, so this also requires that row 3 loses `t3` and that row 22
  // holds neither LINK 3 from the source nor LINK 1 from the target.
  const std::string copied = page_with({{1, "one"}, {2, "two"}, {21, "gload PIC"}});
  for (const auto& c : cases) {
    CopyDeck deck;
    auto run = run_program(deck.dir.path(), std::string("11") + c.keys);
    EXPECT_EQ(deck.page(c.target), copied) << c.why;
    // For the copy onto itself the source file is the target and has lost its link, so it cannot
    // equal the old source.
    if (c.target != 2) {
      EXPECT_EQ(deck.page(2), deck.source) << c.why;
    }
    // The prompt comes back with the written target on screen.
    EXPECT_EQ(run->row(1), kCopyPrompt) << c.why;
    // The full row is compared: while the prompt is up, no indicators stand beside the page
    // number, although the page has a picture command.
    EXPECT_EQ(run->row(2), "PAGE = " + std::to_string(c.target)) << c.why;
    EXPECT_EQ(run->row(3), shown_row("one")) << c.why;
    EXPECT_EQ(run->row(5), "") << c.why;
  }
}

TEST(PageCopy, StepsPastTheHighestPageCreatingEveryPagePassed) {
  CopyDeck deck;
  // Three steps from page 2 reach page 5, which gets the copy, and a fourth goes on to 6. The
  // highest page was 3, so 4, 5 and 6 are new.
  auto run = run_program(deck.dir.path(), "11c{RIGHT}{RIGHT}{RIGHT}{RET}y{RIGHT}");
  EXPECT_EQ(run->row(2), "PAGE = 6");
  EXPECT_EQ(deck.page(3), deck.target) << "passed, not written";
  EXPECT_EQ(deck.page(4), "") << "passed: created empty";
  EXPECT_EQ(deck.page(5), page_with({{1, "one"}, {2, "two"}, {21, "gload PIC"}}));
  EXPECT_EQ(deck.page(6), "");

  // ESC shows the last target; ESC on the card screen stores the new highest page.
  auto left = run_program(deck.dir.path(), "11c{RIGHT}{RIGHT}{RIGHT}{RET}y{RIGHT}{ESC}");
  EXPECT_EQ(left->row(1), "");
  EXPECT_EQ(left->row(2), "PAGE = 6");
  run_program(deck.dir.path(), "11c{RIGHT}{RIGHT}{RIGHT}{RET}y{RIGHT}{ESC}{ESC}");
  // Each line is five bytes, a 6 between blanks and CR LF, so ten bytes take in both numbers.
  EXPECT_EQ(read_bytes(deck.dir / "KEMO_DAT.DEF").substr(0, 10), " 6 \r\n 6 \r\n");
}

TEST(PageCopy, ANeverWrittenTargetShowsEmptyRowsAndGetsNoneOfThePageBefore) {
  CopyDeck deck;
  // Page 4 was never written; declining leaves it on the card screen.
  auto run = run_program(deck.dir.path(), "11c{RIGHT}{RIGHT}{RET}n");
  EXPECT_EQ(run->row(1), "");
  EXPECT_EQ(run->row(2), "PAGE = 4");
  for (int r = 3; r <= 22; ++r) EXPECT_EQ(run->row(r), "") << r;
  run_program(deck.dir.path(), "11c{RIGHT}{RIGHT}{RET}n{ESC}");
  // Saved from the card screen, page 4 becomes 22 empty lines; rows of page 2 or 3 still in memory
  // would have been written here.
  EXPECT_EQ(deck.page(4), page_with({}));
  EXPECT_EQ(deck.page(3), deck.target);
}

TEST(PageCopy, ADeclinedConfirmationShowsTheTargetFromMemory) {
  CopyDeck deck;
  auto asked = run_program(deck.dir.path(), "11c{RIGHT}{RET}");
  EXPECT_EQ(asked->row(1), kCopyQuestion);
  auto run = run_program(deck.dir.path(), "11c{RIGHT}{RET}x");
  EXPECT_EQ(run->row(1), "");
  EXPECT_EQ(page_shown(run->row(2)), "PAGE = 3");
  EXPECT_EQ(run->row(3), shown_row("t1"));
  EXPECT_EQ(run->row(5), shown_row("t3"));
  EXPECT_EQ(deck.page(3), deck.target);
}

TEST(PageCopy, TheLeftArrowOnPage1DoesNothing) {
  TempDir dir;
  prepare_workdir(dir.path());
  auto run = run_program(dir.path(), "11c{LEFT}");
  EXPECT_EQ(run->row(1), kCopyPrompt);
  EXPECT_EQ(run->row(2), "PAGE = 1");
}

// The bar starts on row 1, and RETURN switches the mark of its row without moving on. DOWN,
// RETURN, DOWN, RETURN thus marks rows 2 and 3; row 3 is empty on page 2 and blanks out `t3`.
// RETURN twice leaves nothing marked.
TEST(PartialCopy, CopiesOnlyTheMarkedRowsAndKeepsTheTargetsPictureCommandAndLink) {
  const struct {
    const char* marks;  // keys on the row selection before "g"
    std::string target_after;
  } cases[] = {
      {"{RET}", page_with({{1, "one"}, {2, "t2"}, {3, "t3"}, {21, "gfile"}, {22, "LINK 1"}})},
      {"{DOWN}{RET}{DOWN}{RET}",
       page_with({{1, "t1"}, {2, "two"}, {3, ""}, {21, "gfile"}, {22, "LINK 1"}})},
      {"{RET}{RET}", page_with({{1, "t1"}, {2, "t2"}, {3, "t3"}, {21, "gfile"}, {22, "LINK 1"}})},
      {"", page_with({{1, "t1"}, {2, "t2"}, {3, "t3"}, {21, "gfile"}, {22, "LINK 1"}})},
  };
  for (const auto& c : cases) {
    CopyDeck deck;
    // A short target file shows that even an unchanged target is rewritten.
    write_bytes(deck.dir / page_name(3),
                "t1\r\nt2\r\nt3\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n"
                "\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\ngfile\r\nLINK 1\r\n");
    const std::string keys = std::string("11b") + c.marks + "g{RIGHT}{RET}y";
    auto run = run_program(deck.dir.path(), keys);
    EXPECT_EQ(deck.page(3), c.target_after) << c.marks;
    EXPECT_EQ(deck.page(2), deck.source) << c.marks;
    EXPECT_EQ(run->row(1), kPartialPrompt) << c.marks;
    EXPECT_EQ(run->con.cell(0, 1).colour, 3) << c.marks;
    EXPECT_EQ(run->row(2), "PAGE = 3") << c.marks;
  }
}

TEST(PartialCopy, StopsAtTheHighestPageAndLeavesWithAPageLoad) {
  CopyDeck deck;
  // The first RIGHT reaches page 3 and the second has no effect, where a whole-page copy would go
  // on and create page 4.
  auto run = run_program(deck.dir.path(), "11b{RET}g{RIGHT}{RIGHT}");
  EXPECT_EQ(run->row(2), "PAGE = 3") << "page 3 is the highest";
  EXPECT_EQ(entries_of(deck.dir.path()),
            (std::set<std::string>{"NOVASYS.DEF", "KEMO_DAT.DEF", page_name(2), page_name(3)}));

  // Declining shows the target again from its file, and so does ESC; the
  // marks go with the page load.
  for (const char* leave : {"{RET}n", "{ESC}"}) {
    auto left = run_program(deck.dir.path(), std::string("11b{RET}g{RIGHT}") + leave);
    EXPECT_EQ(left->row(1), "") << leave;
    EXPECT_EQ(page_shown(left->row(2)), "PAGE = 3") << leave;
    // Row 1 was marked, so `one` would stand here had the copy gone through.
    EXPECT_EQ(left->row(3), shown_row("t1")) << leave;
    EXPECT_EQ(left->con.pixel(300, 49), 1) << leave << ": the card screen's bar";
    EXPECT_EQ(left->con.pixel(300, 63), 0) << leave << ": no row mark below it";
    EXPECT_EQ(deck.page(3), deck.target) << leave;
  }
}

TEST(PartialCopy, EscapeOnTheRowSelectionLeavesForTheMainMenuCopyingNothing) {
  CopyDeck deck;
  // ESC ends in the main menu, so `11` is needed to get back to a card that can be checked.
  auto run = run_program(deck.dir.path(), "11b{RET}{ESC}11");
  EXPECT_EQ(page_shown(run->row(2)), "PAGE = 2");
  EXPECT_EQ(run->row(3), shown_row("one"));
  EXPECT_EQ(deck.page(3), deck.target);
}

}  // namespace
}  // namespace kartello
