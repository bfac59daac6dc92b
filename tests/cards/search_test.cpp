// The text search: its match rules as tables, and the search screens run in
// the real program on small decks.

#include "cards/search.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <set>
#include <string>

#include "cards/search_match.h"
#include "platform/failing_host_fs.h"
#include "platform/sjis.h"
#include "support/program.h"

namespace kartello::testing {
namespace {

using sjis::lit;

TEST(SearchMatch, AWordIsFoundWhereItBeginsOnACharacterBoundary) {
  const struct {
    const char* row;
    const char* word;
    bool found;
  } cases[] = {
      {"apple pie", "pie", true},
      {"apple pie", "Pie", false},  // case differs
      {"", "a", false},
      {"", "", false},     // an empty word is in no empty row
      {" ", "", true},     // and in every other
      {"ア", "A", false},  // 0x83 0x41: the trail byte is "A"
      {"アA", "A", true},
      {"鯵", "ｱ", false},  // 0x88 0xB1: the trail byte is half-width "ｱ"
      {"ｱ鯵ｱ", "ｱ", true},
      {"鯵ｱ", "ｱ", true},
      {"AアA", "アA", true},
      {"検索文字", "索文", true},
      {"ｶﾀｶﾅ", "ﾀｶ", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(word_found(lit(c.row), lit(c.word)), c.found) << c.row << " / " << c.word;
  }
}

PageRows rows_of(std::initializer_list<const char*> utf8) {
  PageRows rows{};
  int t = 0;
  for (const char* row : utf8) rows[++t] = lit(row);
  return rows;
}

TEST(SearchMatch, APageQualifiesWhenEveryWordIsFoundInOneOfItsRows) {
  const struct {
    PageRows rows;
    std::vector<std::string> words;
    bool qualifies;
    std::vector<int> hits;  // rows 1 to 3
  } cases[] = {
      // The first word twice and the second nowhere: not a hit.
      {rows_of({"apple", "apple", ""}), {"apple", "pear"}, false, {1, 1, 0}},
      {rows_of({"apple pear", "", ""}), {"apple", "pear"}, true, {2, 0, 0}},
      {rows_of({"apple", "pear", ""}), {"apple", "pear"}, true, {1, 1, 0}},
      {rows_of({"apple", "", ""}), {"apple", "pear"}, false, {1, 0, 0}},
      {rows_of({"", "", ""}), {}, true, {0, 0, 0}},
      {rows_of({"x", "", ""}), {""}, true, {1, 0, 0}},
  };
  for (const auto& c : cases) {
    SearchRule rule;
    rule.words = c.words;
    RowHits hits{};
    EXPECT_EQ(rule.test(c.rows, hits), c.qualifies) << c.rows[1] << c.rows[2];
    for (int h = 1; h <= 3; ++h) EXPECT_EQ(hits[h], c.hits[h - 1]) << c.rows[1] << h;
    // Skipping by the file bytes never drops a page that qualifies.
    if (c.qualifies) {
      EXPECT_TRUE(rule.may_qualify(page_bytes(c.rows)));
    }
  }
}

TEST(SearchMatch, APartialSearchLooksOnlyInTheMarkedRows) {
  SearchRule rule;
  rule.kind = SearchRule::Kind::Partial;
  rule.words = {"pear"};
  const PageRows rows = rows_of({"pear", "", "pear"});
  RowHits hits{};
  EXPECT_FALSE(rule.may_qualify(page_bytes(rows)));  // nothing marked
  EXPECT_FALSE(rule.test(rows, hits));
  rule.marked[2] = true;
  EXPECT_FALSE(rule.test(rows, hits));
  rule.marked[3] = true;
  EXPECT_TRUE(rule.test(rows, hits));
  EXPECT_EQ(hits[1], 0);
  EXPECT_EQ(hits[3], 1);
  rule.words = {""};
  EXPECT_TRUE(rule.test(rows, hits));
  EXPECT_EQ(hits[2], 0);
}

// A deck in a working directory: reset settings, MPAGE and PAGE, captions
// "C1".."C3", and the given pages (page number, rows in UTF-8).
struct Deck {
  TempDir dir;
  Deck(long mpage, long page,
       std::initializer_list<std::pair<long, std::vector<std::string>>> pages) {
    write_bytes(dir / "NOVASYS.DEF", reset_settings_bytes());
    write_bytes(dir / "KEMO_DAT.DEF", item_label_bytes(mpage, page, {"C1", "C2", "C3"}));
    for (const auto& [number, rows] : pages) {
      std::string bytes;
      for (const std::string& row : rows) bytes += lit(row) + "\r\n";
      write_bytes(dir / page_name(number), bytes);
    }
  }
  static std::string page_name(long page) {
    std::string digits = std::to_string(page);
    return std::string(8 - digits.size(), '0') + digits + ".B98";
  }
  bool has_page(long page) const { return fs::exists(dir / page_name(page)); }
  std::unique_ptr<Run> run(std::string_view keys) const { return run_program(dir.path(), keys); }
};

int row_colour(const Run& run, int t) { return run.con.cell(16, t + 2).colour; }

const char* const kQuestion = "このページでよろしいですか？ 次のページ=RETURN";

TEST(Search, EscAtTheMethodQuestionCancelsAndShowsThePageAgain) {
  Deck deck(2, 2, {{1, {"one"}}, {2, {"two"}}});
  auto asked = deck.run("11k{ESC}");
  EXPECT_EQ(asked->row(1), "検索方法を選択して下さい。部分=1  全体=0");
  EXPECT_EQ(asked->row(2), "検索を中止しました！！ Hit RETURN Key");
  auto back = deck.run("11k{ESC}x{RET}");
  EXPECT_EQ(back->row(1), "");
  EXPECT_EQ(back->row(2), "PAGE = 2");
  EXPECT_EQ(back->row(3), "C1              two");
}

TEST(Search, NoWordsShowsEveryPageInWhiteAndTakingOneShowsIt) {
  Deck deck(3, 1, {{1, {"one"}}, {2, {"two", "zwei"}}, {3, {"three"}}});
  auto first = deck.run("11k0{RET}");
  const std::vector<std::string> shown = {"□□□Kartello□□□    Version 4.00  Kartello for Linux",
                                          kQuestion,
                                          "PAGE = 1",
                                          "C1              one",
                                          "C2",
                                          "C3"};
  for (int r = 0; r < 24; ++r) EXPECT_EQ(first->row(r), r < 6 ? shown[r] : "") << r;
  for (int t = 1; t <= 20; ++t) EXPECT_EQ(row_colour(*first, t), 7);

  auto taken = deck.run("11k0{RET}{IDLE 1}{RET}{IDLE 1}x");
  EXPECT_EQ(taken->row(2), "PAGE = 2");
  EXPECT_EQ(taken->row(1), "");
  EXPECT_EQ(taken->row(4), "C2              zwei");
  // The card screen again, on page 2: a row typed goes into page 2.
  auto typed = deck.run("11k0{RET}{IDLE 1}{RET}{IDLE 1}x{RET}new{RET}{ESC}");
  EXPECT_EQ(read_bytes(deck.dir / "00000002.B98").substr(0, 5), "new\r\n");
  EXPECT_EQ(read_bytes(deck.dir / "KEMO_DAT.DEF").substr(0, 10), " 3 \r\n 2 \r\n");

  // RETURN at the last page ends on the page that was current (page 2,
  // where the run before left the card screen).
  auto through = deck.run("11k0{RET}{IDLE 1}{RET}{IDLE 1}{RET}{IDLE 1}{RET}");
  EXPECT_EQ(through->row(1), "");
  EXPECT_EQ(through->row(2), "PAGE = 2");
  EXPECT_EQ(through->row(3), "C1              new");
}

TEST(Search, TwoWordsOnOneRowAreYellowAndOneWordTwiceWithoutTheOtherIsNoHit) {
  Deck deck(4, 1,
            {{1, {"start"}},
             {2, {"apple", "apple"}},
             {3, {"", "apple and pear"}},
             {4, {"pear", "", "apple"}}});
  auto hit = deck.run("11k0apple{RET}pear{RET}{RET}");
  EXPECT_EQ(hit->row(2), "PAGE = 3");
  EXPECT_EQ(hit->row(1), kQuestion);
  EXPECT_EQ(row_colour(*hit, 1), 7);
  EXPECT_EQ(row_colour(*hit, 2), 6);
  auto next = deck.run("11k0apple{RET}pear{RET}{RET}{IDLE 3}{RET}");
  EXPECT_EQ(next->row(2), "PAGE = 4");
  EXPECT_EQ(row_colour(*next, 1), 5);
  EXPECT_EQ(row_colour(*next, 2), 7);
  EXPECT_EQ(row_colour(*next, 3), 5);
}

TEST(Search, AWordHittingOnlyATrailByteIsNotFound) {
  Deck deck(3, 1, {{1, {"start"}}, {2, {"ア", "鯵"}}, {3, {"アA"}}});
  auto run = deck.run("11k0A{RET}{RET}");
  EXPECT_EQ(run->row(2), "PAGE = 3");
  auto kana = deck.run("11k0ｱ{RET}{RET}");
  EXPECT_EQ(kana->row(2), "PAGE = 1");
  EXPECT_EQ(kana->row(1), "");
}

TEST(Search, ACommaWordIsWholeInTheWholeSearchAndRepeatsInThePartialSearch) {
  Deck deck(3, 1, {{1, {"start"}}, {2, {"a"}}, {3, {"x a,b y"}}});
  auto whole = deck.run("11k0a,b{RET}{RET}");
  EXPECT_EQ(whole->row(2), "PAGE = 3");

  auto partial = deck.run("11k1{RET}ga,b{RET}");
  EXPECT_EQ(partial->row(1), "Sarching Key Word =");
  EXPECT_EQ(partial->row(2), "初めからやり直してください");
  // Typed in quotes, the comma is part of the word.
  auto quoted = deck.run("11k1{RET}g\"a,b\"{RET}");
  // The partial search prints over the screen: the progress line's end stays.
  EXPECT_EQ(quoted->row(2), "PAGE = 3      Last = 0");
  EXPECT_EQ(quoted->row(1), kQuestion);
  EXPECT_EQ(row_colour(*quoted, 1), 5);
}

// Between frames the scan writes no progress line, so the line it writes
// for a page shown may stand over a longer one: the rest of the row is
// blanked, and the partial search shows the page's own line only.
TEST(Search, TheProgressLineLeavesNoTailOfALongerOne) {
  Deck deck(1000, 1, {{1, {"pear"}}, {1000, {"pear"}}});
  auto run = deck.run("11k1{RET}gpear{RET}{IDLE 1}{RET}");
  EXPECT_EQ(run->row(1), kQuestion);
  EXPECT_EQ(run->row(2), "PAGE = 1000   Last = 0");
}

TEST(Search, APartialSearchLooksInTheMarkedRowsOnly) {
  Deck deck(4, 1, {{1, {"start"}}, {2, {"", "pear"}}, {3, {"pear", ""}}, {4, {"", ""}}});
  // Nothing marked: nothing found, the page that was current again.
  auto none = deck.run("11k1gpear{RET}");
  EXPECT_EQ(none->row(1), "");
  EXPECT_EQ(none->row(2), "PAGE = 1");
  EXPECT_EQ(none->row(3), "C1              start");
  EXPECT_EQ(none->con.pixel(300, 16 * 3 + 1), 1);  // the card screen's bar is back

  // Row 2 marked: page 2 is shown over the card screen, its row in cyan.
  auto marked = deck.run("11k1{DOWN}{RET}gpear{RET}");
  EXPECT_EQ(marked->row(1), kQuestion);
  EXPECT_EQ(marked->row(2), "PAGE = 2      Last = 2");
  EXPECT_EQ(marked->row(4), "C2              pear");
  EXPECT_EQ(row_colour(*marked, 2), 5);
  EXPECT_EQ(row_colour(*marked, 1), 7);
  EXPECT_EQ(marked->con.pixel(300, 16 * 4 + 8), 0);  // the marks are gone
  EXPECT_EQ(marked->con.pixel(200, 48), 5);          // the frames are drawn again

  // An empty word finds every page whose marked rows are not all empty.
  auto empty = deck.run("11k1{RET}g{RET}");
  EXPECT_EQ(empty->row(2), "PAGE = 1      Last = 3");
  EXPECT_EQ(empty->row(1), kQuestion);
  auto empty_next = deck.run("11k1{RET}g{RET}{IDLE 1}{RET}");
  EXPECT_EQ(empty_next->row(2), "PAGE = 3      Last = 1");
}

TEST(Search, EscDuringTheScanStopsItAndCreatesNoPageBeyond) {
  Deck deck(5, 1, {{1, {"start"}}});
  auto run = deck.run("11k0nowhere{RET}{RET}{IDLE 1}{ESC}");
  EXPECT_EQ(run->row(2), "PAGE = 1");
  EXPECT_EQ(run->row(1), "");
  EXPECT_TRUE(deck.has_page(2));
  EXPECT_FALSE(deck.has_page(3));
  EXPECT_FALSE(deck.has_page(5));
}

TEST(Search, MissingPagesAreCreatedEmptyAndShownOnlyWithoutWords) {
  Deck deck(5, 1, {{1, {"start"}}, {2, {"two"}}});
  auto run = deck.run("11k0two{RET}{RET}{IDLE 2}{RET}");
  EXPECT_EQ(run->row(2), "PAGE = 1");
  for (long page = 3; page <= 5; ++page) {
    EXPECT_TRUE(deck.has_page(page)) << page;
    EXPECT_EQ(read_bytes(deck.dir / Deck::page_name(page)), "") << page;
  }
  Deck again(5, 1, {{1, {"start"}}, {2, {"two"}}});
  auto all = again.run("11k0{RET}{IDLE 1}{RET}{IDLE 1}{RET}");
  EXPECT_EQ(all->row(2), "PAGE = 3");
  EXPECT_EQ(all->row(3), "C1");
}

TEST(Search, AShortPage1IsExaminedWithItsMissingRowsEmpty) {
  Deck deck(2, 2, {{1, {"a", "b", "c"}}, {2, {"", "", "", "", "", "word"}}});
  auto run = deck.run("11k0word{RET}{RET}");
  EXPECT_EQ(run->row(2), "PAGE = 2");
  EXPECT_EQ(run->row(1), kQuestion);
  auto all = deck.run("11k0{RET}");
  EXPECT_EQ(all->row(2), "PAGE = 1");
  EXPECT_EQ(all->row(5), "C3              c");
  EXPECT_EQ(all->row(8), "");
}

TEST(Search, APageThatCannotBeReadGoesToTheErrorScreenWhenTheScanGetsThere) {
  Deck deck(5, 1, {{1, {"start"}}});
  fs::create_directory(deck.dir / "00000003.B98");
  auto run = deck.run("11k0nowhere{RET}{RET}");
  EXPECT_EQ(run->row(10).find("【ERROR!】") != std::string::npos, true) << run->screen();
  EXPECT_TRUE(deck.has_page(2));
  EXPECT_FALSE(deck.has_page(4));
}

// A run on `deck` where the second file created fails for a full disk.
struct SecondCreateFailing {
  FailingHostFs host;  // before the run, which uses it to its end
  std::unique_ptr<Run> run;
  SecondCreateFailing(const Deck& deck, std::string_view keys) {
    host.fail(HostOp::CreateEmpty, 2, ENOSPC);
    RunOptions options;
    options.host = &host;
    run = run_program(deck.dir.path(), keys, options);
  }
};

// Missing pages are created behind the scan; a failure to create one still
// ends the scan at that page, with no page after it made.
TEST(Search, AFailureToCreateAMissingPageEndsTheScanThere) {
  Deck deck(6, 1, {{1, {"start"}}, {2, {"two"}}});
  const SecondCreateFailing failing(deck, "11k0nowhere{RET}{RET}");
  const auto& run = failing.run;
  EXPECT_NE(run->screen().find("【ERROR!】"), std::string::npos) << run->screen();
  EXPECT_TRUE(deck.has_page(3));
  for (long page = 4; page <= 6; ++page) EXPECT_FALSE(deck.has_page(page)) << page;
}

// The scan may read far past a missing page before its create fails: the
// error is still shown at that page, and no page found after it is shown.
TEST(Search, AFailedCreateIsShownAtItsPageHoweverFarTheScanHasRead) {
  Deck deck(400, 1, {{1, {"start"}}, {2, {"two"}}, {300, {"needle"}}});
  const SecondCreateFailing failing(deck, "11k0needle{RET}{RET}");
  const auto& run = failing.run;
  EXPECT_NE(run->screen().find("【ERROR!】"), std::string::npos) << run->screen();
  EXPECT_NE(run->row(2).find("PAGE = 4 "), std::string::npos) << run->screen();
  EXPECT_EQ(run->screen().find(kQuestion), std::string::npos) << run->screen();
  EXPECT_FALSE(deck.has_page(5));
}

// A deck whose files carry lower-case names (copied from another disk): the
// pages are read under those names, and no second file is made beside them.
TEST(Search, PagesUnderLowerCaseNamesAreReadAndNotMadeAgain) {
  Deck deck(3, 1, {{1, {"start"}}});
  write_bytes(deck.dir / "00000002.b98", lit("two\r\nword\r\n"));
  auto run = deck.run("11k0word{RET}{RET}");
  EXPECT_EQ(run->row(2), "PAGE = 2");
  EXPECT_EQ(run->row(4), "C2              word");
  EXPECT_FALSE(fs::exists(deck.dir / "00000002.B98"));
  // The scan waits at page 2; page 3 is not reached.
  EXPECT_EQ(entries_of(deck.dir.path()),
            (std::set<std::string>{"00000001.B98", "00000002.b98", "KEMO_DAT.DEF", "NOVASYS.DEF"}));
}

// A data path that ends in a name prefix ("A:\X") puts it in front of every
// file name: the deck is X00000001.B98 ... in the root, beside another deck
// of plain names that the search must not look at.
struct PrefixedDeck {
  TempDir dir;
  PrefixedDeck() {
    write_bytes(dir / "NOVASYS.DEF", sjis_lines({"A:\\X", "A", "\\X", "None", "Page on", "Yes",
                                                 " 56 ", " 5 ", " 4 ", "\\"}));
    write_bytes(dir / "XKEMO_DAT.DEF", item_label_bytes(5, 1, {"X1", "X2"}));
    write_bytes(dir / "X00000001.B98", page_file_bytes({"start"}));
    write_bytes(dir / "X00000002.B98", page_file_bytes({"", "pear"}));
    write_bytes(dir / "X00000004.B98", page_file_bytes({"pear"}));
    // The other deck, found on pages where the prefixed one has nothing.
    write_bytes(dir / "KEMO_DAT.DEF", item_label_bytes(5, 1, {"P1", "P2"}));
    for (long page = 1; page <= 5; ++page) {
      write_bytes(dir / Deck::page_name(page), page_file_bytes({"pear", "pear"}));
    }
  }
};

// Both ways of reading the page files ahead give the same scan.
TEST(Search, AWholeSearchReadsThePagesTheDataPathPrefixNames) {
  for (const ReadEngine engine : {ReadEngine::Calls, ReadEngine::Ring}) {
    SCOPED_TRACE(static_cast<int>(engine));
    PrefixedDeck deck;
    RunOptions options;
    options.scan_engine = engine;
    const auto run = [&](std::string_view keys) {
      return run_program(deck.dir.path(), keys, options);
    };
    auto first = run("11k0pear{RET}{RET}");
    EXPECT_EQ(first->row(1), kQuestion);
    EXPECT_EQ(first->row(2), "PAGE = 2");
    EXPECT_EQ(first->row(3), "X1");
    EXPECT_EQ(first->row(4), "X2              pear");
    auto next = run("11k0pear{RET}{RET}{IDLE 3}{RET}");
    EXPECT_EQ(next->row(2), "PAGE = 4");
    EXPECT_EQ(next->row(3), "X1              pear");
    // Page 3, never written, is made under the prefix; the other deck keeps
    // its files as they were.
    EXPECT_EQ(read_bytes(deck.dir / "X00000003.B98"), "");
    EXPECT_EQ(read_bytes(deck.dir / Deck::page_name(3)), page_file_bytes({"pear", "pear"}));
    auto taken = run("11k0pear{RET}{RET}{IDLE 3}x");
    EXPECT_EQ(taken->row(2).substr(0, 8), "PAGE = 2");
    EXPECT_EQ(taken->row(4), "X2              pear");
  }
}

TEST(Search, APartialSearchReadsThePagesTheDataPathPrefixNames) {
  PrefixedDeck deck;
  auto run = run_program(deck.dir.path(), "11k1{RET}gpear{RET}");
  EXPECT_EQ(run->row(1), kQuestion);
  EXPECT_EQ(run->row(2), "PAGE = 4      Last = 1");
  EXPECT_EQ(run->row(3), "X1              pear");
  EXPECT_EQ(row_colour(*run, 1), 5);
  auto end = run_program(deck.dir.path(), "11k1{RET}gpear{RET}{IDLE 5}{RET}");
  EXPECT_EQ(end->row(1), "");
  EXPECT_EQ(end->row(2), "PAGE = 1");
  EXPECT_EQ(end->row(3), "X1              start");
  EXPECT_EQ(read_bytes(deck.dir / "X00000005.B98"), "");
}

TEST(Search, EscOnTheRowSelectionLeavesForTheMainMenuAndTheEditorIsTheEditorAgain) {
  Deck deck(2, 1, {{1, {"sample"}}});
  auto run = deck.run("11k1{RET}{ESC}13{RET}abc{RET}{ESC}");
  EXPECT_EQ(read_bytes(deck.dir / "KEMO_DAT.DEF").substr(10, 5), "abc\r\n");
  EXPECT_EQ(read_bytes(deck.dir / "00000001.B98").substr(0, 8), "sample\r\n");
}

}  // namespace
}  // namespace kartello::testing
