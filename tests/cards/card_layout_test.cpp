// Pages written by other programs: odd line ends and text too long for its
// cell must neither move rows nor lose them.
#include "cards/card_layout.h"

#include <gtest/gtest.h>

#include <string>

#include "support/program.h"

namespace kartello {
namespace {

using testing::item_label_bytes;
using testing::page_file_bytes;
using testing::prepare_workdir;
using testing::read_bytes;
using testing::run_program;
using testing::TempDir;
using testing::write_bytes;

std::string crlf_page(const std::string& row1, const std::string& row21, const std::string& row22) {
  std::string bytes = row1 + "\r\n";
  for (int t = 2; t <= 20; ++t) bytes += "\r\n";
  return bytes + row21 + "\r\n" + row22 + "\r\n";
}

// Open the page in browse mode, turn the page, and see what the save wrote.
TEST(LineEnds, TurningThePageKeepsEveryRowInPlace) {
  const struct {
    const char* what;
    std::string before;
    std::string after;
  } cases[] = {
      {"lone LF in a row", crlf_page("first\nhalf", "gload CAT", "LINK 2"),
       crlf_page("first\nhalf", "gload CAT", "LINK 2")},
      {"lone CR in a row", crlf_page("first\rhalf", "gload CAT", "LINK 2"),
       crlf_page("first\rhalf", "gload CAT", "LINK 2")},
      {"lines ended by LF only", "one\ntwo\n", page_file_bytes({"one", "two"})},
      {"no line end at the end", "one\r\ntwo", page_file_bytes({"one", "two"})},
  };
  for (const auto& c : cases) {
    TempDir dir;
    prepare_workdir(dir.path(), 2, 1);
    write_bytes(dir / "00000001.B98", c.before);
    run_program(dir.path(), "15{RIGHT}");
    EXPECT_EQ(read_bytes(dir / "00000001.B98"), c.after) << c.what;
  }
}

TEST(LineEnds, ALoneLineEndShowsAsABlank) {
  TempDir dir;
  prepare_workdir(dir.path());
  write_bytes(dir / "00000001.B98", crlf_page("first\nhalf", "", ""));
  auto run = run_program(dir.path(), "15");
  EXPECT_EQ(run->row(3).substr(16), "first half");
}

// A row over 64 bytes and a caption over 16 are clipped to their cells: no
// row wraps, the window never scrolls, and the bar's row is the row shown.
TEST(CardLayout, ClipsLongRowsAndCaptionsToTheirCells) {
  TempDir dir;
  const std::string long_row = std::string(60, 'r') + "漢字漢字";  // 68 bytes
  write_bytes(dir / "NOVASYS.DEF", testing::reset_settings_bytes());
  write_bytes(dir / "KEMO_DAT.DEF",
              item_label_bytes(1, 1, {"caption-of-20-bytes!", "二番目の項目です漢字"}));
  write_bytes(dir / "00000001.B98", page_file_bytes({long_row, "second", "third"}));
  auto run = run_program(dir.path(), "11{DOWN}{RET}typed{RET}");
  EXPECT_EQ(run->row(3), "caption-of-20-by" + std::string(60, 'r') + "漢字");
  EXPECT_EQ(run->row(4),
            "二番目の項目です"
            "typed");
  EXPECT_EQ(run->row(5), "                third");
  // The stored text stays whole, the retyped row is replaced.
  run = run_program(dir.path(), "11{DOWN}{RET}typed{RET}{ESC}");
  EXPECT_EQ(read_bytes(dir / "00000001.B98"), page_file_bytes({long_row, "typed", "third"}));
}

TEST(CellText, CutsAtWholeCharacters) {
  EXPECT_EQ(cell_text("abc", 2), "ab");
  EXPECT_EQ(cell_text("a\x8a\xbf", 2), "a");  // never half of a kanji
  EXPECT_EQ(cell_text("a\x8a\xbf", 3), "a\x8a\xbf");
  EXPECT_EQ(cell_text("a\r\nb", 4), "a  b");
}

}  // namespace
}  // namespace kartello
