// Every screen keeps to its rows: inputs asked again never scroll the
// window, and long values are clipped to the room their row leaves. Run
// through the real program on small decks.

#include <gtest/gtest.h>

#include <string>

#include "platform/console.h"
#include "support/program.h"

namespace kartello::testing {
namespace {

std::string times(std::string_view piece, int count) {
  std::string text;
  for (int n = 0; n < count; ++n) text += piece;
  return text;
}

// A deck of five pages with captions, the card screen on page 2 with rows
// beside them; page 1 holds rows too, shown by the caption editor.
void prepare_deck(const fs::path& dir) {
  write_bytes(dir / "NOVASYS.DEF", reset_settings_bytes());
  write_bytes(dir / "KEMO_DAT.DEF", item_label_bytes(5, 2, {"名前", "住所", "電話"}));
  write_bytes(dir / "00000001.B98", page_file_bytes({"one-a", "one-b", "one-c"}));
  write_bytes(dir / "00000002.B98", page_file_bytes({"山田", "東京", "03"}));
}

// Thirty wrong answers, then one that is taken: the screen is the one a
// single answer leaves (or a single wrong one, where the input is asked
// again at its start, whose message stays as it does after one). Row 0, the
// captions, the rows, the frames and the labels are all as before.
TEST(RepeatedInput, ThirtyWrongAnswersLeaveTheScreenAsOneDoes) {
  const struct {
    const char* what;
    const char* open;  // the keys that reach the input
    const char* wrong;
    const char* taken;
    int wrong_in_reference;
    int question_row;
  } cases[] = {
      // The jump asks below the message; 9 is then refused on row 1.
      {"page jump", "11j", "x{RET}", "9{RET}", 0, 1},
      {"caption input", "13{RET}", "a,b{RET}", "ok{RET}", 0, 1},
      // The user name is asked again at its start on row 22.
      {"user name dialog", "44", "a,b{RET}", "bob{RET}", 1, 22},
  };
  for (const auto& c : cases) {
    TempDir dir;
    prepare_deck(dir.path());
    const std::string open = c.open;
    auto reference = run_program(dir.path(), open + times(c.wrong, c.wrong_in_reference) + c.taken);
    auto run = run_program(dir.path(), open + times(c.wrong, 30) + c.taken);
    EXPECT_EQ(run->con.text_rows_utf8(), reference->con.text_rows_utf8()) << c.what;
    for (Plane plane : {Plane::Blue, Plane::Red, Plane::Green}) {
      EXPECT_TRUE(run->con.plane(plane) == reference->con.plane(plane)) << c.what;
    }

    // While the answers are refused, nothing above the question moves.
    auto asking = run_program(dir.path(), open + times(c.wrong, 30));
    auto asked = run_program(dir.path(), open);
    for (int row = 0; row <= c.question_row; ++row) {
      EXPECT_EQ(asking->row(row).substr(0, asked->row(row).size()), asked->row(row))
          << c.what << ", row " << row;
    }
    EXPECT_EQ(asking->row(Console::kLabelRow), asked->row(Console::kLabelRow)) << c.what;
  }
}

}  // namespace
}  // namespace kartello::testing
