/*
 * Drives the change of a card's picture command, from the question on key g through the typed
 * command to the entry of up to twenty picture names for gfile. The command ends up in row 21 of
 * the card's .B98 file and the names in the .GLD file beside it. The tests put files in place,
 * play a key script through the whole program, then compare the screen with the bytes on disk. A
 * run stops where its keys end, so a short script looks at a prompt and a longer one at what
 * follows it.
 */
#include "pictures/picture_command.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/sjis.h"
#include "support/program.h"

namespace kartello {
namespace {

using testing::page_file_bytes;
using testing::page_with_command;
using testing::prepare_workdir;
using testing::read_bytes;
using testing::run_program;
using testing::TempDir;
using testing::write_bytes;

const char* const kPage = "00000001.B98";
const char* const kList = "00000001.GLD";

// Row `row` (1-22) of the page file `bytes`.
std::string page_row(const std::string& bytes, int row) {
  // Each pass steps over one CRLF, so row 21 starts after the twentieth. The bytes must hold at
  // least `row` ended rows, because the search result is used unchecked.
  std::size_t pos = 0;
  for (int r = 1; r < row; ++r) pos = bytes.find("\r\n", pos) + 2;
  return bytes.substr(pos, bytes.find("\r\n", pos) - pos);
}

std::string lines(const std::vector<std::string>& names) {
  // An empty name still gives its line: {"OLD1", "", "OLD2"} becomes OLD1, a bare CRLF, OLD2.
  std::string bytes;
  for (const std::string& name : names) bytes += name + "\r\n";
  return bytes;
}

std::vector<std::string> numbered(const std::string& prefix, int count) {
  std::vector<std::string> names;
  for (int n = 1; n <= count; ++n) names.push_back(prefix + std::to_string(n));
  return names;
}

// The directory is new for each test but shared by the runs inside one, so a later run starts from
// the files an earlier one left.
struct PictureCommandTest : ::testing::Test {
  TempDir dir;
  void SetUp() override { prepare_workdir(dir.path()); }
  std::string page() const { return read_bytes(dir / kPage); }
};

TEST_F(PictureCommandTest, AsksWithTheCurrentCommandAndNReturnsToTheCardUnsaved) {
  write_bytes(dir / kPage, page_with_command("gload CAT"));
  write_bytes(dir / kList, "OLD\r\n");
  auto asked = run_program(dir.path(), "11{RET}typed{RET}g");
  EXPECT_EQ(asked->row(1),
            sjis::to_utf8(sjis::lit("現在の設定は[gload CAT]です。 変更しますか？ [Y/N]")));

  // Other keys are ignored; N blanks the message line and the key loop goes
  // on with the typed row still in memory and on screen, nothing written.
  auto declined = run_program(dir.path(), "11{RET}typed{RET}gxN");
  EXPECT_EQ(declined->row(1), "");
  EXPECT_EQ(declined->row(3), "                typed");
  EXPECT_EQ(page(), page_with_command("gload CAT"));
  EXPECT_EQ(read_bytes(dir / kList), "OLD\r\n");
  // Column 33 of row 2 is where the indicator begins, so this is the S of "Set Gload Command".
  EXPECT_EQ(declined->con.cell(33, 2).byte, 'S') << "the indicator stays";
}

TEST_F(PictureCommandTest, ALongCommandIsShownUpToTheEndOfTheMessageLine) {
  const std::string command = "gload " + std::string(60, 'X');
  write_bytes(dir / kPage, page_with_command(command));
  auto asked = run_program(dir.path(), "11g");
  // The fixed text takes 13 + 28 = 41 columns, counting two for a full-width character. With 38
  // bytes of the command, "gload " and 32 of the 60 X, the line reaches 79.
  EXPECT_EQ(asked->row(1), sjis::to_utf8(sjis::lit("現在の設定は[")) + command.substr(0, 38) +
                               sjis::to_utf8(sjis::lit("]です。 変更しますか？ [Y/N]")));
  auto declined = run_program(dir.path(), "11gn");
  EXPECT_EQ(declined->row(1), "");
  EXPECT_EQ(declined->row(2), "PAGE = 1                         Set Gload Command");
}

TEST_F(PictureCommandTest, ACommandIsSavedAsTypedAndTheCardShownFromItsFile) {
  // The command word counts only in certain spellings. GFile and GLoad, with two capitals, are
  // saved like any other text but get no indicator and start no list entry, while the tests below
  // use gfile and GFILE as list commands.
  const struct {
    const char* typed;
    const char* indicator;
  } cases[] = {
      {"", ""},
      {"gload DOG", "Set Gload Command"},
      {"GFile abc", ""},
      {"GLoad DOG", ""},
  };
  for (const auto& c : cases) {
    // The previous case replaced row 21, so the page is put back. The first run below stops at the
    // message and leaves the file alone, which lets the second start from the same page.
    write_bytes(dir / kPage, page_with_command("gload CAT"));
    // The rows typed before go to the file too.
    auto run = run_program(dir.path(), std::string("11{RET}row one{RET}gy") + c.typed + "{RET}");
    EXPECT_EQ(run->row(1), sjis::to_utf8(sjis::lit("コマンドを登録しました。Hit RETURN key!!!")))
        << c.typed;
    EXPECT_EQ(page_row(page(), 21), "gload CAT") << "nothing is saved before the key";

    // The a comes before the RETURN that the message asks for, so a wrong key at that prompt is
    // covered as well.
    run = run_program(dir.path(), std::string("11{RET}row one{RET}gy") + c.typed + "{RET}a{RET}");
    EXPECT_EQ(page_row(page(), 21), c.typed);
    EXPECT_EQ(page_row(page(), 1), "row one");
    EXPECT_EQ(run->row(1), "");
    EXPECT_EQ(run->row(3), "                row one") << "shown again from the file";
    const std::string row2 = run->row(2);
    // A row comes back without its trailing blanks, so without an indicator it can be shorter than
    // 33 columns, and substr(33) would then throw.
    EXPECT_EQ(row2.size() > 33 ? row2.substr(33) : "", c.indicator) << c.typed;
    EXPECT_FALSE(std::filesystem::exists(dir / kList)) << "no list entry for " << c.typed;
  }
}

TEST_F(PictureCommandTest, AListCommandEntersListEntryAndIsSavedWhole) {
  write_bytes(dir / kList, lines({"OLD1", "", "OLD2"}));
  auto entry = run_program(dir.path(), "11gygfile xyz{RET}");
  EXPECT_EQ(entry->row(1),
            sjis::to_utf8(sjis::lit("Ｇｌｏａｄ連続ファイル設定モード（ＧＦＩＬＥ）")));
  // An empty name shows "None" and leaves its row to the next name.
  EXPECT_EQ(entry->row(3).substr(0, 11), "  OLD1     ");
  EXPECT_EQ(entry->row(4).substr(0, 11), "  OLD2     ");
  EXPECT_EQ(entry->row(5).substr(0, 12), "  None     >");
  // The twenty names stand on rows 3 to 22, so this is the last one.
  EXPECT_EQ(entry->row(22).substr(0, 12), "  None     >");
  EXPECT_EQ(entry->row(15).substr(30), "Input no 1 =");
  EXPECT_EQ(entry->con.pixel(13, 48), 3) << "left box outline";
  EXPECT_EQ(entry->con.pixel(40, 56), 1) << "left box";
  EXPECT_EQ(entry->con.pixel(101, 48), 6) << "right box outline";
  EXPECT_EQ(entry->con.pixel(0, 200), 6) << "frame";
  EXPECT_EQ(entry->con.pixel(300, 34), 1) << "ruling";
  EXPECT_EQ(entry->con.pixel(300, 35), 0);
  EXPECT_EQ(read_bytes(dir / kList), lines({"OLD1", "", "OLD2"})) << "kept while typing";

  auto typed = run_program(dir.path(), "11gygfile xyz{RET}CAT{RET}DOG{RET}{RET}");
  EXPECT_EQ(typed->row(3).substr(0, 16), "  OLD1     > CAT");
  EXPECT_EQ(typed->row(4).substr(0, 16), "  OLD2     > DOG");
  EXPECT_EQ(typed->row(15).substr(30), sjis::to_utf8(sjis::lit("登録しました。")));
  EXPECT_EQ(typed->con.cell(30, 15).colour, 2);
  // The list is already on disk while the message still waits for a key. The names replace the old
  // ones instead of being added to them.
  EXPECT_EQ(read_bytes(dir / kList), lines({"CAT", "DOG"}));

  // The extra x answers the message; after it the command is in row 21 and the card is shown with
  // its indicator.
  auto done = run_program(dir.path(), "11gygfile xyz{RET}CAT{RET}DOG{RET}{RET}x");
  EXPECT_EQ(page_row(page(), 21), "gfile xyz");
  EXPECT_EQ(done->row(2).substr(33), "Set GFile Command");
  EXPECT_EQ(read_bytes(dir / kList), lines({"CAT", "DOG"}));
}

TEST_F(PictureCommandTest, ReturnAtOnceLeavesAnEmptyListFile) {
  write_bytes(dir / kList, lines({"OLD1", "OLD2"}));
  run_program(dir.path(), "11gyGFILE{RET}{RET}x");
  // The first empty name ends the entry with nothing collected, so the old names go but the file
  // itself stays.
  EXPECT_EQ(read_bytes(dir / kList), "");
  EXPECT_EQ(page_row(page(), 21), "GFILE");
}

TEST_F(PictureCommandTest, TheTwentiethNameEndsTheEntry) {
  std::string script = "11gygfile{RET}";
  // No empty name follows P20: the entry has to end by itself when the last row, 3 + 19 = 22, is
  // filled.
  for (const std::string& name : numbered("P", 20)) script += name + "{RET}";
  auto run = run_program(dir.path(), script);
  EXPECT_EQ(run->row(15).substr(30), sjis::to_utf8(sjis::lit("登録しました。")));
  EXPECT_EQ(run->row(22).substr(0, 16), "  None     > P20");
  EXPECT_EQ(read_bytes(dir / kList), lines(numbered("P", 20)));
}

TEST_F(PictureCommandTest, AListFileOfMoreThanTwentyNamesShowsTheFirstTwenty) {
  write_bytes(dir / kList, lines(numbered("N", 25)));
  auto run = run_program(dir.path(), "11gygfile{RET}");
  // The blanks after the name are compared too, so N10 could not pass for N1.
  EXPECT_EQ(run->row(3).substr(0, 11), "  N1       ");
  EXPECT_EQ(run->row(22).substr(0, 11), "  N20      ");
}

TEST_F(PictureCommandTest, ANameWithACommaIsQuotedAndReadsBackAsOneName) {
  run_program(dir.path(), "11gygfile{RET}A,B{RET}C{RET}{RET}x");
  EXPECT_EQ(read_bytes(dir / kList), "\"A,B\"\r\nC\r\n");
  // The second run reads the file back through the program. Had the comma split the name, B would
  // stand on row 4 and C on row 5.
  auto again = run_program(dir.path(), "11gygfile{RET}");
  EXPECT_EQ(again->row(3).substr(0, 11), "  A,B      ");
  EXPECT_EQ(again->row(4).substr(0, 11), "  C        ");
}

TEST_F(PictureCommandTest, ANameTheListCouldNotGiveBackIsRefused) {
  // The quote that opens "AB is never closed. The refusal costs one beep and no place in the list,
  // so CAT becomes the first name on row 3.
  auto run = run_program(dir.path(), "11gygfile{RET}\"AB{RET}CAT{RET}{RET}");
  EXPECT_EQ(run->con.beep_count(), 1);
  EXPECT_EQ(run->row(3).substr(0, 16), "  None     > CAT");
  EXPECT_EQ(read_bytes(dir / kList), "CAT\r\n");
}

TEST_F(PictureCommandTest, TheOldListIsKeptUntilTheNewOneIsWhole) {
  // The run ends in the middle of the entry, as a kill would.
  write_bytes(dir / kList, lines({"OLD1", "OLD2"}));
  // Two names are accepted, but neither an empty name nor a twentieth one follows, so the entry
  // never gets as far as replacing the file.
  run_program(dir.path(), "11gygfile{RET}NEW1{RET}NEW2{RET}");
  EXPECT_EQ(read_bytes(dir / kList), lines({"OLD1", "OLD2"}));
}

}  // namespace
}  // namespace kartello
