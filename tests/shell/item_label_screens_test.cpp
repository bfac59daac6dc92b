// The item-label file: captions and page counters of a data directory.

#include "shell/item_label_screens.h"

#include <gtest/gtest.h>

#include "platform/sjis.h"
#include "shell/menus.h"
#include "support/app_fixture.h"
#include "support/program.h"

namespace kartello::testing {
namespace {

std::string labels_file(std::initializer_list<std::string_view> lines) { return sjis_lines(lines); }

TEST(ItemLabels, MissingOrShortFileIsReplacedByAFreshOne) {
  for (const char* content :
       std::initializer_list<const char*>{nullptr, "", " 3 \r\n 2 \r\nA\r\n"}) {
    AppFixture f;
    f.app.st.DD = "A:\\";
    f.app.st.MEMM[4] = "old";
    if (content) write_bytes(f.dir / "KEMO_DAT.DEF", content);
    Screen next = WAKU_READ(f.app);
    ASSERT_EQ(next, Screen::WAKU_WRITE);
    EXPECT_EQ(f.app.st.MPAGE, 1);
    EXPECT_EQ(f.app.st.PAGE, 1);
    EXPECT_EQ(f.app.st.MEMM[4], "");
    EXPECT_EQ(WAKU_WRITE(f.app), Screen::MENU);
    std::string fresh = " 1 \r\n 1 \r\n";
    for (int i = 0; i < 20; ++i) fresh += "\r\n";
    EXPECT_EQ(read_bytes(f.dir / "KEMO_DAT.DEF"), fresh);
  }
}

TEST(ItemLabels, ReadsCountersAndCaptionsByField) {
  AppFixture f;
  f.app.st.DD = "A:\\";
  f.app.st.labels_DD = "A:\\";
  f.app.st.MEMM[20] = "kept";
  // 21 fields: both counters and 19 captions; trailing blanks go, full-width
  // blanks stay; the last caption of this same deck keeps its value.
  write_bytes(
      f.dir / "KEMO_DAT.DEF",
      labels_file({" 12 ", " 7 ", "氏名   ", "住所　", "\"a, b\"", "", "", "", "", "",        "",
                   "",     "",    "",        "",       "",         "", "", "", "", "nineteen"}));
  EXPECT_EQ(WAKU_READ(f.app), Screen::MENU);
  const State& st = f.app.st;
  EXPECT_EQ(st.MPAGE, 12);
  EXPECT_EQ(st.PAGE, 7);
  EXPECT_EQ(st.MEMM[1], sjis::lit("氏名"));
  EXPECT_EQ(st.MEMM[2], sjis::lit("住所　"));
  EXPECT_EQ(st.MEMM[3], "a, b");
  EXPECT_EQ(st.MEMM[19], "nineteen");
  EXPECT_EQ(st.MEMM[20], "kept");
  EXPECT_FALSE(f.files.any_open());
}

// Another deck's file of 21 lines: its caption 20 is empty, never the one
// of the deck shown before, on the card screen and in the file saved.
TEST(ItemLabels, CaptionsNeverCarryOverFromAnotherDeck) {
  TempDir dir;
  prepare_workdir(dir.path());
  write_bytes(dir / "KEMO_DAT.DEF",
              item_label_bytes(1, 1, {"one", "", "", "", "", "", "", "", "", "",
                                      "",    "", "", "", "", "", "", "", "", "twenty"}));
  fs::create_directory(dir / "NEW");
  std::string short_file = " 3 \r\n 2 \r\n";
  for (int t = 1; t <= 19; ++t) short_file += "c" + std::to_string(t) + "\r\n";
  write_bytes(dir / "NEW" / "KEMO_DAT.DEF", short_file);
  write_bytes(dir / "KEMO_DIR.DEF", "\\NEW\\@@@new\r\n");

  // Choose the new deck, open its card screen and leave it with ESC.
  auto shown = run_program(dir.path(), "421{RET}11");
  EXPECT_EQ(shown->row(21), "c19");
  EXPECT_EQ(shown->row(22), "") << shown->screen();
  TempDir again;
  fs::copy(dir.path(), again.path(),
           fs::copy_options::recursive | fs::copy_options::overwrite_existing);
  run_program(again.path(), "421{RET}11{ESC}");
  EXPECT_EQ(read_bytes(again / "NEW" / "KEMO_DAT.DEF"), short_file + "\r\n");
}

// Damaged counters are held to page numbers, so no file is named after a
// number no page has, and the highest page is never below the current one.
// Only the 22 lines are read: whatever follows them, even a line far beyond
// what a line may hold, is never reached.
TEST(ItemLabels, NothingAfterThe22LinesIsRead) {
  AppFixture f;
  f.app.st.DD = "A:\\";
  std::string bytes = " 4 \r\n 2 \r\n";
  for (int t = 1; t <= 20; ++t) bytes += "caption " + std::to_string(t) + "\r\n";
  write_bytes(f.dir / "KEMO_DAT.DEF", bytes + std::string(3 * DosFiles::kMaxLineBytes, 'x'));
  EXPECT_EQ(WAKU_READ(f.app), Screen::MENU);
  EXPECT_EQ(f.app.st.MPAGE, 4);
  EXPECT_EQ(f.app.st.MEMM[20], "caption 20");
}

TEST(ItemLabels, DamagedCountersAreHeldToPageNumbers) {
  const struct {
    const char* mpage;
    const char* page;
    long want_mpage, want_page;
  } cases[] = {
      {"many", " 3 ", 3, 3},
      {" 100000001 ", " 100000001 ", 999999, 999999},
      {"-5", "-5", 1, 1},
      {"abc", "1e309", 1, 1},
      {" 12345678 ", " 7 ", 999999, 7},
      {" 2.5 ", " 1.5 ", 2, 1},
      {" 4 ", " 9 ", 9, 9},
  };
  for (const auto& c : cases) {
    AppFixture f;
    f.app.st.DD = "A:\\";
    write_bytes(f.dir / "KEMO_DAT.DEF",
                labels_file({c.mpage, c.page, "", "", "", "", "", "", "", "", "",
                             "",      "",     "", "", "", "", "", "", "", "", ""}));
    WAKU_READ(f.app);
    EXPECT_EQ(f.app.st.MPAGE, c.want_mpage) << c.mpage;
    EXPECT_EQ(f.app.st.PAGE, c.want_page) << c.page;
  }
}

// A caption with a comma is written in quotes, so every later caption stays
// in its slot; captions without one are written exactly as held.
TEST(ItemLabels, CaptionWithACommaKeepsItsSlot) {
  AppFixture f;
  f.app.st.DD = "A:\\";
  f.app.st.MPAGE = 30;
  f.app.st.PAGE = 7;
  f.app.st.MEMM[1] = "Name, first";
  f.app.st.MEMM[2] = "Town";
  f.app.st.MEMM[20] = "Last";
  write_item_labels(f.app);
  const std::string bytes = read_bytes(f.dir / "KEMO_DAT.DEF");
  const std::string head = " 30 \r\n 7 \r\n\"Name, first\"\r\nTown\r\n\r\n";
  EXPECT_EQ(bytes.substr(0, head.size()), head);
  f.app.st = State{};
  f.app.st.DD = "A:\\";
  WAKU_READ(f.app);
  EXPECT_EQ(f.app.st.MEMM[1], "Name, first");
  EXPECT_EQ(f.app.st.MEMM[2], "Town");
  EXPECT_EQ(f.app.st.MEMM[20], "Last");
  EXPECT_EQ(f.app.st.PAGE, 7);
}

}  // namespace
}  // namespace kartello::testing
