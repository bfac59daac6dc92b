// Every screen keeps to its rows: inputs asked again never scroll the
// window, and long values are clipped to the room their row leaves. Run
// through the real program on small decks.

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "platform/console.h"
#include "platform/sjis.h"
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

// Settings with the user name and picture directory given (UTF-8).
std::string settings_with(std::string_view YNAME, std::string_view GLD) {
  return sjis_lines({"A:\\", "A", "\\", YNAME, "Page on", "Yes", " 56 ", " 5 ", " 4 ", GLD});
}

// Page 2 with only its row 22 (UTF-8).
std::string page_with_row22(std::string_view row22) {
  std::string bytes;
  for (int t = 1; t <= 22; ++t) bytes += (t == 22 ? sjis::lit(row22) : std::string()) + "\r\n";
  return bytes;
}

// A value of any length is cut to the room its row leaves, at a whole
// character: a run with the long value shows every other row as a run with
// a short one does, and the value's row cut where the next character would
// pass its end.
TEST(LongValues, AreClippedToTheRoomTheirRowLeaves) {
  // 255 bytes: 127 full-width characters and one more byte.
  const std::string long_value = times("あ", 127) + "x";
  const std::string blanks(15, ' ');
  const struct {
    const char* what;
    const char* keys;
    std::string name, directory, row22;
    std::vector<std::pair<int, std::string>> rows;
  } cases[] = {
      {"user name dialog",
       "44",
       long_value,
       "\\",
       "",
       {{20, blanks + "現在の使用者は[" + times("あ", 18) + "]さんでした。"}}},
      {"picture directory dialog",
       "43",
       "None",
       long_value,
       "",
       {{20, blanks + "現在の収納場所は[" + times("あ", 19) + "]でした。"}}},
      {"information screen",
       "2",
       long_value,
       long_value,
       "",
       {{8, "     Ｃ  Ｇ収納ディレクトリ  = " + times("あ", 24)},
        {15, "     使用者氏名              = " + times("あ", 24)}}},
      // A row 22 written elsewhere, 3000 bytes long.
      {"link question",
       "11l",
       "None",
       "\\",
       "LINK " + times("あ", 1497) + "x",
       {{1, "現在の設定は[LINK " + times("あ", 16) + "]です。 変更しますか？ [Y/N]"}}},
  };
  for (const auto& c : cases) {
    TempDir dir;
    prepare_deck(dir.path());
    TempDir short_dir;
    prepare_deck(short_dir.path());
    write_bytes(dir / "NOVASYS.DEF", settings_with(c.name, c.directory));
    write_bytes(short_dir / "NOVASYS.DEF",
                settings_with(c.name.size() > 4 ? "x" : c.name,
                              c.directory.size() > 4 ? "x" : c.directory));
    if (!c.row22.empty()) {
      write_bytes(dir / "00000002.B98", page_with_row22(c.row22));
      write_bytes(short_dir / "00000002.B98", page_with_row22("LINK あx"));
    }
    auto run = run_program(dir.path(), c.keys);
    auto reference = run_program(short_dir.path(), c.keys);
    std::vector<std::string> expected = reference->con.text_rows_utf8();
    for (const auto& [row, text] : c.rows) expected[row] = text;
    // The free space of the drive moves between the two runs.
    if (std::string(c.keys) == "2") expected[9] = run->row(9);
    EXPECT_EQ(run->con.text_rows_utf8(), expected) << c.what;
  }
}

// The announced 80 characters are not enforced: the name is stored as typed.
TEST(LongValues, AreStoredAsTyped) {
  TempDir dir;
  prepare_deck(dir.path());
  const std::string name = times("name", 30);
  run_program(dir.path(), "44" + name + "{RET}Y");
  const std::string settings = read_bytes(dir / "NOVASYS.DEF");
  EXPECT_NE(settings.find("\r\n" + name + "\r\n"), std::string::npos) << settings;
}

}  // namespace
}  // namespace kartello::testing
