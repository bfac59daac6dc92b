/*
 * Checks the memo window of a page: opening it to read, asking whether to rewrite it, taking new
 * lines and storing them in a file beside the page file. The tests play keys into the program and
 * compare the window's rows and the memo file. A rewriting replaces the memo as a whole and ends
 * with an empty line or a 17th one; the window then shows the stored memo and asks again. Reading
 * works in both modes used here, 1 and 5, rewriting in mode 1.
 */
#include "cards/memo.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "cards/deck.h"
#include "platform/failing_host_fs.h"
#include "platform/sjis.h"
#include "support/program.h"

namespace kartello {
namespace {

using testing::FailingHostFs;
using testing::HostOp;
using testing::page_name;
using testing::page_shown;
using testing::page_with;
using testing::prepare_workdir;
using testing::read_bytes;
using testing::repeat;
using testing::run_program;
using testing::RunOptions;
using testing::shown_row;
using testing::sjis_lines;
using testing::TempDir;
using testing::write_bytes;

const std::string kTitle = "Ｍ  Ｅ  Ｍ  Ｏ";
const std::string kQuestion = "ＭＥＭＯの内容を変更しますか？[Y/N]";

// Page 2 of three, with one row; its memo file as given (none when null).
struct MemoDeck {
  TempDir dir;
  // Null leaves the page without a memo file, whereas an empty string would make an empty one.
  explicit MemoDeck(const char* memo = nullptr) {
    prepare_workdir(dir.path(), 3, 2);
    write_bytes(dir / page_name(2), page_with({{1, "one"}}));
    if (memo != nullptr) write_bytes(dir / page_name(2, ".MEM"), memo);
  }
  std::string memo() const { return read_bytes(dir / page_name(2, ".MEM")); }
  bool has_memo() const { return std::filesystem::exists(dir / page_name(2, ".MEM")); }
};

// Text row `r` from column 41, the memo line's place.
std::string memo_line(const testing::Run& run, int r) {
  const std::string row = run.row(r);
  // A row ends at its last sign, so one without memo text can be shorter than 41, and substr would
  // throw. The offset counts UTF-8 bytes, which equals the column as long as the card text to the
  // left is ASCII.
  return row.size() > 41 ? row.substr(41) : "";
}

TEST(Memo, SpaceShowsTheMemoAndAnyKeyShowsThePageAgain) {
  for (const char* mode : {"1", "5"}) {
    MemoDeck deck("first\r\nsecond\r\n");
    auto run = run_program(deck.dir.path(), std::string("1") + mode + " ");
    EXPECT_EQ(run->row(5).substr(53), kTitle) << mode;
    // Memo line n stands in screen row n + 6, so the first one is two rows below the title.
    EXPECT_EQ(memo_line(*run, 7), "first") << mode;
    EXPECT_EQ(memo_line(*run, 8), "second") << mode;
    EXPECT_EQ(run->row(3), shown_row("one")) << mode << ": the left part stays";
    EXPECT_EQ(run->con.pixel(319, 200), 6) << mode << ": the window's edge";
    EXPECT_EQ(run->con.beep_count(), 0) << mode << ": no question";

    // A function key with an empty label counts as a key too.
    auto closed = run_program(deck.dir.path(), std::string("1") + mode + " {F1}");
    EXPECT_EQ(closed->row(5), "") << mode;
    EXPECT_EQ(closed->row(3), shown_row("one")) << mode;
    EXPECT_EQ(closed->con.pixel(319, 200), 0) << mode;
    EXPECT_EQ(deck.memo(), "first\r\nsecond\r\n") << mode;
  }
}

// The window's text area runs to the last column: a full row of 64 columns
// shows only its first 24 beside the window.
TEST(Memo, TheWindowCoversTheRowsToTheLastColumn) {
  MemoDeck deck;
  // The 64 characters fill columns 16 to 79. The window takes over from column 40, which leaves 24
  // of them; 13 blanks then bring the title to column 53.
  const std::string full = repeat("0123456789abcdef", 4);
  write_bytes(deck.dir / page_name(2), page_with({{3, full}, {4, full}}));
  auto run = run_program(deck.dir.path(), "11 ");
  EXPECT_EQ(run->row(5), shown_row(full.substr(0, 24)) + std::string(13, ' ') + kTitle);
  EXPECT_EQ(run->row(6), shown_row(full.substr(0, 24)));
}

TEST(Memo, ReadingAPageWithoutAMemoLeavesAnEmptyMemoFile) {
  MemoDeck deck;
  auto run = run_program(deck.dir.path(), "15 ");
  EXPECT_EQ(memo_line(*run, 7), "");
  EXPECT_EQ(deck.memo(), "");
}

TEST(Memo, TheMemoKeyWorksInEntryModeOnly) {
  MemoDeck browsing;
  auto none = run_program(browsing.dir.path(), "15m");
  EXPECT_EQ(none->row(5), "");
  // Opening a memo to read creates the file, so its absence shows that `m` opened nothing here.
  EXPECT_FALSE(browsing.has_memo());

  MemoDeck entry("old\r\n");
  // F9 stands for `m` and F8 for yes. The runs on this deck stop or decline before a new line is
  // stored, so `old` is still there for the last check.
  auto asked = run_program(entry.dir.path(), "11{F9}");
  EXPECT_EQ(asked->row(1), kQuestion);
  EXPECT_EQ(memo_line(*asked, 7), "old");
  EXPECT_EQ(asked->con.beep_count(), 1);
  auto typing = run_program(entry.dir.path(), "11{F9}{F8}");
  EXPECT_EQ(typing->row(1), "Memo=") << "the label's rest was dropped";
  EXPECT_EQ(typing->con.pixel(336, 20), 2) << "the input limit mark";

  // Anything but Y closes the memo unchanged.
  auto declined = run_program(entry.dir.path(), "11mx");
  EXPECT_EQ(declined->row(1), "");
  EXPECT_EQ(declined->row(5), "");
  EXPECT_EQ(page_shown(declined->row(2)), "PAGE = 2");
  EXPECT_EQ(entry.memo(), "old\r\n");
}

TEST(Memo, RewritingReplacesTheWholeMemo) {
  // Ten old lines are more than four of the five cases store, so a rest of the old memo would show
  // up after the new lines.
  const std::string ten = repeat("line\r\n", 10);
  // The limit counts Shift JIS bytes: the kana takes two, so 18 of them and an x make 37, and 19
  // make 38.
  const std::string b37 = repeat("あ", 18) + "x";
  const std::string b38 = repeat("あ", 19);
  const struct {
    const char* why;
    std::string typed;  // after "my"
    std::vector<std::string> stored;
  } cases[] = {
      {"RETURN at once empties it", "{RET}", {}},
      {"ten lines become three", "a{RET}b{RET}c{RET}{RET}", {"a", "b", "c"}},
      {"outer blanks go", "  a b  {RET}{RET}", {"a b"}},
      {"37 bytes are kept, 38 asked again",
       b37 + "{RET}" + b38 + "{RET}next{RET}{RET}",
       {b37, "next"}},
      {"16 lines are kept, the 17th ends the rewriting", repeat("n{RET}", 17),
       std::vector<std::string>(16, "n")},
  };
  for (const auto& c : cases) {
    MemoDeck deck(ten.c_str());
    auto run = run_program(deck.dir.path(), "11my" + c.typed);
    std::string file;
    // The file holds Shift JIS with CR LF, while the screen is compared in UTF-8, so the expected
    // text is converted for the file alone.
    for (const std::string& line : c.stored) file += sjis::lit(line) + "\r\n";
    EXPECT_EQ(deck.memo(), file) << c.why;
    // The memo is shown again as stored, with the question.
    EXPECT_EQ(run->row(1), kQuestion) << c.why;
    // Goes one past the 16 lines and expects blanks after the stored ones: with three stored, i =
    // 4 gives at = 3, which is outside.
    for (int i = 1; i <= 17; ++i) {
      const std::size_t at = static_cast<std::size_t>(i - 1);
      EXPECT_EQ(memo_line(*run, 6 + i), at < c.stored.size() ? c.stored[at] : "")
          << c.why << ", memo line " << i;
    }
  }
}

TEST(Memo, ALineWithACommaIsStoredQuotedAndReadBackWhole) {
  MemoDeck deck;
  // The typed quotes keep the comma inside one answer and are not part of the text, as the window
  // shows. They go back into the file so that the line is read as one.
  auto run = run_program(deck.dir.path(), "11my\"a,b\"{RET}c d{RET}{RET}");
  EXPECT_EQ(deck.memo(), "\"a,b\"\r\nc d\r\n") << "only the comma line is quoted";
  EXPECT_EQ(memo_line(*run, 7), "a,b");
  EXPECT_EQ(memo_line(*run, 8), "c d");
  // A fresh run has to take the lines from the file, which proves the stored form and not just
  // what was in memory.
  auto again = run_program(deck.dir.path(), "15 ");
  EXPECT_EQ(memo_line(*again, 7), "a,b");
  EXPECT_EQ(memo_line(*again, 8), "c d");
}

TEST(Memo, BeepsForALineTooLongAndForThe17thLine) {
  MemoDeck deck;
  auto too_long = run_program(deck.dir.path(), "11my" + repeat("x", 38) + "{RET}");
  // One beep is the question's, the other is for the refused line of 38 bytes.
  EXPECT_EQ(too_long->con.beep_count(), 2);
  EXPECT_EQ(too_long->row(1), "Memo=") << "the same line is asked again";
  auto full = run_program(deck.dir.path(), "11my" + repeat("n{RET}", 17));
  EXPECT_EQ(full->con.beep_count(), 3) << "the question, the 17th line, the question again";
}

TEST(Memo, A17thLineFromElsewhereIsShownWithoutScrolling) {
  std::string seventeen;
  for (int i = 1; i <= 17; ++i) seventeen += "l" + std::to_string(i) + "\r\n";
  seventeen += "l18\r\n";
  MemoDeck deck(seventeen.c_str());
  auto run = run_program(deck.dir.path(), "11 ");
  // Searching backwards from position 0 can match there alone, so this tests how the row begins; a
  // scroll would have pushed the title out.
  EXPECT_EQ(run->row(0).rfind("□□□Kartello", 0), 0u) << "the title line stays";
  EXPECT_EQ(run->row(2).substr(0, 8), "PAGE = 2");
  EXPECT_EQ(memo_line(*run, 7), "l1");
  EXPECT_EQ(memo_line(*run, 22), "l16");
  EXPECT_EQ(memo_line(*run, 23), "l17");
  EXPECT_EQ(run->con.labels(), Labels::Shown);
}

TEST(Memo, AFailedRewritingKeepsTheOldMemoWhole) {
  for (int error : {EROFS, ENOSPC}) {
    MemoDeck deck("old one\r\nold two\r\n");
    FailingHostFs host;
    // The page save before the memo opens writes the card as it stands,
    // which replaces nothing: the first replace is the memo's.
    host.fail(HostOp::RenamePath, 1, error);
    RunOptions options;
    options.host = &host;
    auto run = run_program(deck.dir.path(), "11mynew{RET}{RET}", options);
    EXPECT_EQ(deck.memo(), "old one\r\nold two\r\n") << error;
    // A read-only disk has a message of its own, while a full one is reported by its error number.
    const char* shown =
        error == EROFS ? "ディスクが書き込み禁止です。書き込み可にして！" : "ERR = 68";
    EXPECT_NE(run->screen().find(shown), std::string::npos) << run->screen();
    // The four are the two DEF files, page 2 and its memo, so anything left behind by the failed
    // replace would be a fifth.
    EXPECT_EQ(testing::entries_of(deck.dir.path()).size(), 4u) << "no temporary file left";
  }
}

}  // namespace
}  // namespace kartello
