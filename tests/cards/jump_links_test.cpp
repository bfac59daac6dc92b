/*
 * Checks which page numbers may be shown, the jump to a typed page, the dialog that sets a page's
 * link, and the keys that follow a link and go back. Apart from the plain calls of
 * is_page_to_show, the tests play keys into the program on a deck of files and then read the
 * screen, the beep count and the files. A link is text in row 22 of its page, so setting one goes
 * through the page file. The way back is a state that some page changes clear and others keep.
 */
#include "cards/jump_links.h"

#include <gtest/gtest.h>

#include <string>

#include "cards/deck.h"
#include "support/program.h"

namespace kartello {
namespace {

using testing::entries_of;
using testing::page_name;
using testing::page_shown;
using testing::page_with;
using testing::prepare_workdir;
using testing::read_bytes;
using testing::run_program;
using testing::shown_row;
using testing::TempDir;
using testing::write_bytes;

// Both refusals are compared with the whole of screen row 1, so they must be spelled exactly as
// the program prints them.
const std::string kJumpRefusal = "そのページは指定できません！！ hit retuen key!";
const std::string kLinkRefusal = "リンク指定がされていないか、指定外です。Hit RETURN Key";

// The number is a double, so fractions reach the check: 4.999 is refused and not rounded to 5. 1e6
// is refused even when the highest page is 1000000, while 999999 still passes. Minus zero counts
// as zero.
TEST(PageToShow, IsAWholeNumberFromOneToTheHighestPage) {
  const struct {
    double number;
    long mpage;
    bool shown;
  } cases[] = {
      {1, 5, true},          {5, 5, true},     {6, 5, false},     {0, 5, false},
      {-1, 5, false},        {1.5, 5, false},  {4.999, 5, false}, {999999, 999999, true},
      {1e6, 1000000, false}, {-0.0, 5, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_page_to_show(c.number, c.mpage), c.shown) << c.number << " of " << c.mpage;
  }
}

// A deck of five pages, the card screen on page 2.
struct JumpDeck {
  TempDir dir;
  JumpDeck() {
    // Highest page 5, current page 2. Pages 1, 3 and 4 are in range but have no file, so the jump
    // to 1 shows that a page can be shown without one.
    prepare_workdir(dir.path(), 5, 2);
    write_bytes(dir / page_name(2), page_with({{1, "two"}}));
    write_bytes(dir / page_name(5), page_with({{1, "five"}}));
  }
};

TEST(Jump, ShowsPagesOneToTheHighestAndRefusesAnyOtherNumber) {
  const struct {
    const char* typed;
    long shown;  // 0: refused
  } cases[] = {
      {"5", 5}, {"1", 1}, {" 5 ", 5}, {"0", 0}, {"-1", 0}, {"6", 0}, {"1.5", 0}, {"", 0},
  };
  // Blanks around the number are dropped, as ` 5 ` shows. An empty answer is refused like 0 and
  // does not stand for the current page.
  for (const auto& c : cases) {
    JumpDeck deck;
    const std::string keys = std::string("11j") + c.typed + "{RET}";
    // Stops at the question to see its text with the highest page filled in; the next run starts
    // over with the full keys.
    auto asked = run_program(deck.dir.path(), "11j");
    EXPECT_EQ(asked->row(1), "Input jump pae [1 to 5 ] =");

    auto run = run_program(deck.dir.path(), keys);
    if (c.shown != 0) {
      EXPECT_EQ(run->row(2), "PAGE = " + std::to_string(c.shown)) << c.typed;
      EXPECT_EQ(run->con.beep_count(), 0) << c.typed;
      // A jump that was accepted is done here; the rest of the loop is about the refusal message.
      continue;
    }
    EXPECT_EQ(run->con.beep_count(), 1) << c.typed;
    EXPECT_EQ(run->row(1), kJumpRefusal) << c.typed;
    EXPECT_EQ(run->con.cell(0, 1).colour, 2) << c.typed;
    // Only RETURN ends the wait; the same page is shown again.
    auto back = run_program(deck.dir.path(), keys + "x {ESC}");
    EXPECT_EQ(back->row(1), kJumpRefusal) << c.typed;
    // The wait has to swallow the ESC before RETURN. Otherwise it would act on the card screen,
    // and page 2 would not be there to check.
    back = run_program(deck.dir.path(), keys + "x {ESC}{RET}");
    EXPECT_EQ(back->row(1), "") << c.typed;
    EXPECT_EQ(back->row(2), "PAGE = 2") << c.typed;
    EXPECT_EQ(back->row(3), shown_row("two")) << c.typed;
    // The message was printed in colour 2; 7 shows that the text colour is put back for whatever
    // is printed next.
    EXPECT_EQ(back->con.text_colour(), 7) << c.typed;
    EXPECT_EQ(entries_of(deck.dir.path()),
              (std::set<std::string>{"NOVASYS.DEF", "KEMO_DAT.DEF", page_name(2), page_name(5)}))
        << c.typed << ": no file is named after a refused number";
  }
}

TEST(Jump, AnAnswerThatIsNoNumberIsTypedAgainBelowTheMessage) {
  JumpDeck deck;
  // After `abc` a message takes row 2, and input goes on at the start of row 3, over the card. The
  // `4` stands in column 0, 15 blanks follow, and `two` is still at column 16.
  auto run = run_program(deck.dir.path(), "11jabc{RET}4");
  EXPECT_EQ(run->row(1), "Input jump pae [1 to 5 ] =abc");
  EXPECT_EQ(run->row(2), "初めからやり直してください");
  EXPECT_EQ(run->row(3), "4" + std::string(15, ' ') + "two") << "the question is not asked again";
  auto done = run_program(deck.dir.path(), "11jabc{RET}4{RET}");
  EXPECT_EQ(done->row(2), "PAGE = 4");
}

// Page 2 of five, with a row and the link `link`.
struct LinkDeck {
  TempDir dir;
  explicit LinkDeck(const std::string& link) {
    prepare_workdir(dir.path(), 5, 2);
    // `link` becomes row 22 as it stands, so an empty string gives a page without a link.
    write_bytes(dir / page_name(2), page_with({{1, "two"}, {22, link}}));
  }
  std::string page2() const { return read_bytes(dir / page_name(2)); }
};

// The dialog takes 12 although the highest page is 5; the range matters when the link is followed.
// Blanks around the number are dropped. An empty answer or a quoted blank removes the link, which
// stores a row of blanks and not an empty line.
TEST(LinkDialog, SetsOrRemovesTheLinkAndShowsThePageAgainFromItsFile) {
  const struct {
    const char* link;   // row 22 before
    const char* typed;  // at "LINK="
    const char* message;
    const char* stored;  // row 22 after
    const char* shown;   // row 2 after
  } cases[] = {
      {"", "12", "リンクを設定しました。　Hit RETURN key!!!", "LINK 12",
       "PAGE = 2                                            Link to  12"},
      {"LINK 3", "", "リンクを解除しました。  Hit RERUEN Key!!!", "               ", "PAGE = 2"},
      {"LINK 3", "\" \"", "リンクを解除しました。  Hit RERUEN Key!!!", "               ",
       "PAGE = 2"},
      {"LINK 3", "  4  ", "リンクを設定しました。　Hit RETURN key!!!", "LINK 4",
       "PAGE = 2                                            Link to  4"},
  };
  for (const auto& c : cases) {
    LinkDeck deck(c.link);
    auto asked = run_program(deck.dir.path(), "11l");
    // The brackets hold row 22 as it is, so they are empty for a page without a link.
    EXPECT_EQ(asked->row(1),
              std::string("現在の設定は[") + c.link + "]です。 変更しますか？ [Y/N]");

    // `x` is neither yes nor no to this question and is passed over; the question stays until `y`
    // comes.
    const std::string keys = std::string("11lxy") + c.typed + "{RET}";
    auto typed = run_program(deck.dir.path(), keys);
    EXPECT_EQ(typed->row(1), c.message) << c.typed;
    EXPECT_EQ(deck.page2(), page_with({{1, "two"}, {22, c.link}})) << "not yet written";

    auto done = run_program(deck.dir.path(), keys + "x{RET}");
    EXPECT_EQ(deck.page2(), page_with({{1, "two"}, {22, c.stored}})) << c.typed;
    EXPECT_EQ(done->row(1), "") << c.typed;
    EXPECT_EQ(done->row(2), c.shown) << c.typed;
    EXPECT_EQ(done->row(3), shown_row("two")) << c.typed;
  }
}

TEST(LinkDialog, TheSetLinkIsTheOneFollowed) {
  LinkDeck deck("");
  // `15` opens browse mode. The blank closes the message about the new link, so that `^` reaches
  // the card screen.
  auto run = run_program(deck.dir.path(), "15ly4{RET} ^");
  EXPECT_EQ(run->row(2), "PAGE = 4") << "set in browse mode too, then followed";
}

TEST(LinkDialog, DecliningKeepsRow22AndShowsTheRowsInMemory) {
  // The half-width kana is what the N key types in kana mode, so it has to count as a no as well.
  for (const char* no : {"n", "N", "ﾐ", "{F10}"}) {
    LinkDeck deck("LINK 3");
    // One step down puts `typed` in card row 2, on screen row 4. The RETURN after it moves the bar
    // to row 3, where the second run types its `3`.
    auto run = run_program(deck.dir.path(), std::string("11{DOWN}{RET}typed{RET}l") + no);
    EXPECT_EQ(run->row(1), "") << no;
    EXPECT_EQ(run->row(2), "PAGE = 2                                            Link to  3") << no;
    EXPECT_EQ(run->row(3), shown_row("two")) << no;
    EXPECT_EQ(run->row(4), shown_row("typed")) << no;
    // Typing goes on where the bar was.
    run_program(deck.dir.path(), std::string("11{DOWN}{RET}typed{RET}l") + no + "{RET}3{RET}{ESC}");
    EXPECT_EQ(deck.page2(), page_with({{1, "two"}, {2, "typed"}, {3, "3"}, {22, "LINK 3"}})) << no;
  }
}

// The links form the chain 2 to 4 to 5 to 3, and `-` leads to the page last left by a link: after
// `^^` that is 4. In `^{RIGHT}-` the step from 4 to 5 lands on page 4's own link target, so the
// way back to 2 survives, while LEFT to page 3 drops it.
TEST(Links, FollowingAndGoingBack) {
  const struct {
    const char* keys;  // after the data menu's entry
    long shown;        // 0: refused on page `from`
    // Read for refusals alone, so the other cases leave it 0.
    long from;
  } cases[] = {
      {"^", 4, 0},          // page 2 links to 4
      {"^-", 2, 0},         // and back
      {"^{LEFT}-", 0, 3},   // a page change forgets the way back
      {"^{RIGHT}-", 2, 0},  // unless it shows the link target of the page before
      {"^{LEFT}{RIGHT}-", 0, 4},
      {"-", 0, 2},   // no way back yet
      {"^^", 5, 0},  // page 4 links to the highest page
      {"^^-", 4, 0},
      {"{F4}3{RET}^", 0, 3},   // page 3 has no link
      {"{F4}5{RET}^", 3, 0},   // the highest page links to 3
      {"{F4}5{RET}^-", 5, 0},  // and is gone back to
  };
  for (const auto& c : cases) {
    TempDir dir;
    prepare_workdir(dir.path(), 5, 2);
    write_bytes(dir / page_name(2), page_with({{1, "two"}, {22, "LINK 4"}}));
    write_bytes(dir / page_name(4), page_with({{1, "four"}, {22, "LINK 5"}}));
    // The word in lower case works as a link too; the cases that follow the link of page 5 depend
    // on it.
    write_bytes(dir / page_name(5), page_with({{1, "five"}, {22, "link 3"}}));
    const std::string keys = std::string("11") + c.keys;
    auto run = run_program(dir.path(), keys);
    if (c.shown != 0) {
      EXPECT_EQ(page_shown(run->row(2)), "PAGE = " + std::to_string(c.shown)) << c.keys;
      EXPECT_EQ(run->con.beep_count(), 0) << c.keys;
      continue;
    }
    EXPECT_EQ(run->row(1), kLinkRefusal) << c.keys;
    EXPECT_EQ(run->con.beep_count(), 1) << c.keys;
    auto back = run_program(dir.path(), keys + "{ESC}x ");
    EXPECT_EQ(back->row(1), "") << c.keys;
    EXPECT_EQ(page_shown(back->row(2)), "PAGE = " + std::to_string(c.from)) << c.keys;
  }
}

// After following a link, whatever shows the linked page again keeps the
// way back; a page change or a load of the item labels forgets it.
TEST(Links, TheWayBackSurvivesAReloadOfTheLinkedPage) {
  const struct {
    const char* keys;  // on page 4, reached from page 2 by its link
    bool kept;
  } cases[] = {
      {" x", true},                 // the memo read
      {"^{RET}", true},             // a refused "^": page 4 has no link
      {"j4{RET}", true},            // a jump to the same page
      {"c{ESC}", true},             // a copy left at once
      {"\\x", true},                // the picture shown
      {"{RIGHT}{LEFT}", false},     // another page in between
      {"{ESC}44x{RET}y11", false},  // the item labels loaded again
  };
  for (const auto& c : cases) {
    TempDir dir;
    prepare_workdir(dir.path(), 5, 2);
    write_bytes(dir / page_name(2), page_with({{1, "two"}, {22, "LINK 4"}}));
    // Page 4 has no link here, unlike in the test before, so stepping to 5 and back is a plain
    // page change that clears the way back. Row 21 names the picture for the `\` case.
    write_bytes(dir / page_name(4), page_with({{1, "four"}, {21, "gload pic"}}));
    for (const char* plane : {"PIC.B1", "PIC.R1", "PIC.G1"}) {
      write_bytes(dir / plane, std::string(32000, '\0'));
    }
    // The first `^` goes from page 2 to page 4, and the final `-` asks for the way back after the
    // case's own keys.
    const std::string keys = std::string("11^") + c.keys + "-";
    auto run = run_program(dir.path(), keys);
    if (c.kept) {
      EXPECT_EQ(run->row(1), "") << c.keys;
      EXPECT_EQ(page_shown(run->row(2)), "PAGE = 2") << c.keys << "\n" << run->screen();
      EXPECT_EQ(run->row(3), shown_row("two")) << c.keys;
    } else {
      EXPECT_EQ(run->row(1), kLinkRefusal) << c.keys;
      EXPECT_EQ(page_shown(run->row(2)), "PAGE = 4") << c.keys << "\n" << run->screen();
    }
  }
}

// The indicator tells what was read, not whether it can be followed: 0, 6 and -3 are shown and
// still refused. Text that is no number reads as 0, so `LINK abc` has an indicator, while a bare
// LINK has none. A minus sign takes the place of the blank before a positive number.
TEST(Links, ALinkToNoPageIsRefused) {
  const struct {
    const char* link;
    const char* indicator;  // row 2 from column 52
  } cases[] = {
      {"LINK 0", "Link to  0"},
      {"LINK 6", "Link to  6"},
      {"LINK -3", "Link to -3"},
      {"LINK 1.5", "Link to  1.5"},
      {"LINK abc", "Link to  0"},
      {"", ""},
      {"LINK ", ""},
  };
  for (const auto& c : cases) {
    TempDir dir;
    prepare_workdir(dir.path(), 5, 1);
    // Page 1 links to 3, so a page without a target must not follow that.
    write_bytes(dir / page_name(1), page_with({{22, "LINK 3"}}));
    write_bytes(dir / page_name(2), page_with({{1, "two"}, {22, c.link}}));
    auto run = run_program(dir.path(), "11{RIGHT}^");
    const std::string row2 = run->row(2);
    // Without an indicator the row ends after the page number, and substr(52) on so short a string
    // would throw, so the length is tested first.
    EXPECT_EQ(row2.size() > 52 ? row2.substr(52) : "", c.indicator) << c.link;
    EXPECT_EQ(run->row(1), kLinkRefusal) << c.link;
    auto back = run_program(dir.path(), "11{RIGHT}^{RET}");
    EXPECT_EQ(page_shown(back->row(2)), "PAGE = 2") << c.link;
    EXPECT_EQ(back->row(3), shown_row("two")) << c.link;
    // No file may appear for a refused number such as 6, nor for page 3, to which page 1 links.
    EXPECT_EQ(entries_of(dir.path()),
              (std::set<std::string>{"NOVASYS.DEF", "KEMO_DAT.DEF", page_name(1), page_name(2)}))
        << c.link;
  }
}

}  // namespace
}  // namespace kartello
