// The information screen, driven headless from the main menu.

#include "settings/info.h"

#include <gtest/gtest.h>

#include "platform/host_info.h"
#include "platform/sjis.h"
#include "support/program.h"

namespace kartello::testing {
namespace {

const std::string kTitle = "□□□Kartello□□□    Version 4.00  Kartello for Linux";

TEST(Information, ShowsEveryRowAfterTheReset) {
  TempDir dir;
  prepare_workdir(dir.path(), 12, 7);
  auto run = run_program(dir.path(), "2");
  // Rows 20 to 22 name this machine and where the program is; they are
  // checked below.
  const std::string row20 = run->row(20);
  const std::string row21 = run->row(21);
  const std::string row22 = run->row(22);
  const std::string free = run->row(9);
  expect_screen(*run, {kTitle,
                       "",
                       "",
                       "                          インフォメーション（設定情報参照）",
                       "                   DEF file =NOVASYS.DEF  &  Data DEF =KEMO_DAT.DEF",
                       "",
                       "     データ収納ドライブ　　　= A",
                       "     データ収納ディレクトリ  = \\",
                       "     Ｃ  Ｇ収納ディレクトリ  = \\",
                       free,
                       "     データの最大ページ　　　= 1 to 12",
                       "     現在作業中のページ　　　=  7",
                       "     プリンター改ページ      = ページごとに改行",
                       "     プリンターナンバー印刷  = Yes",
                       "     プリンター最大行数      = 56 行",
                       "     使用者氏名              = None",
                       "     データ枠の色            = 水色( 5 )",
                       "     項目枠の色              = 緑  ( 4 )",
                       "                          Ｓｙｓｔｅｍインフォメーション",
                       "     Kartello　System Version 4.00",
                       row20,
                       row21,
                       row22,
                       "",
                       "                               Hit any key"});
  // Every digit of the free space, never a rounded power of ten.
  const std::string label = "     ドライブ残り容量        = ";
  ASSERT_EQ(free.rfind(label, 0), 0u) << free;
  const std::string digits = free.substr(label.size(), free.size() - label.size() - 5);
  EXPECT_EQ(free.substr(free.size() - 5), " Byte");
  EXPECT_FALSE(digits.empty());
  EXPECT_EQ(digits.find_first_not_of("0123456789"), std::string::npos) << digits;
  EXPECT_EQ(row20, "     Environment = " + operating_system() + " / headless");
  // A long path keeps its end, after "...", in the room of the row.
  const std::string program = program_path();
  constexpr std::size_t kRoom = 80 - 5 - 1 - 19;
  const std::string shown =
      program.size() <= kRoom ? program : "..." + program.substr(program.size() - (kRoom - 3));
  EXPECT_EQ(row21, "     Program / README = " + shown);
  EXPECT_EQ(row22.find_first_not_of(' '), 24u) << "indented to the value above";
  EXPECT_EQ(run->con.text_colour(), 6);
  EXPECT_EQ(run->con.pixel(10, 34), 1) << "the lines";
  EXPECT_EQ(run->con.pixel(10, 35), 0);
  EXPECT_EQ(run->con.pixel(0, 200), 6) << "the outline";

  auto left = run_program(dir.path(), "2x");
  EXPECT_EQ(left->row(3), "") << "any key shows the main menu";
  EXPECT_EQ(left->con.pixel(240, 155), 1);
}

TEST(Information, PageOffAndColoursWithoutANameAndAnyOtherPageFeed) {
  struct Case {
    const char* KP;
    int WC1, WC2;
    const char* row12;
    const char* row16;
    const char* row17;
  };
  const Case cases[] = {
      {"Page Off", 9, 0, "     プリンター改ページ      = ページに関係なく連続印刷",
       "     データ枠の色            = ( 9 )", "     項目枠の色              = 黒  ( 0 )"},
      {"Page ON", -1, 7, "     プリンター改ページ      = Page ON",
       "     データ枠の色            = (-1 )", "     項目枠の色              = 白  ( 7 )"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    prepare_workdir(dir.path());
    write_bytes(dir / "NOVASYS.DEF",
                sjis_lines({"A:\\", "A", "\\", "None", c.KP, "Yes", " 56 ", std::to_string(c.WC1),
                            std::to_string(c.WC2), "\\"}));
    auto run = run_program(dir.path(), "2");
    EXPECT_EQ(run->row(12), c.row12) << c.KP;
    EXPECT_EQ(run->row(16), c.row16) << c.KP;
    EXPECT_EQ(run->row(17), c.row17) << c.KP;
  }
}

// A data drive that does not exist: the bar of code 70 over what was drawn,
// and nothing after the free space.
TEST(Information, ADriveThatDoesNotExistShowsItsBarAndNothingMore) {
  for (const char* drive : {"Q", ""}) {
    TempDir dir;
    prepare_workdir(dir.path());
    write_bytes(dir / "NOVASYS.DEF", sjis_lines({"A:\\", drive, "\\", "None", "Page on", "Yes",
                                                 " 56 ", " 5 ", " 4 ", "\\"}));
    auto run = run_program(dir.path(), "2");
    EXPECT_EQ(run->row(8), "     Ｃ  Ｇ収納ディレクトリ  = \\") << drive;
    EXPECT_EQ(run->row(9), "") << drive;
    EXPECT_EQ(run->row(12), std::string(18, ' ') + "ドライブが存在しません！設定しなおして下さい！")
        << drive;
    for (int row = 13; row <= 24; ++row) EXPECT_EQ(run->row(row), "") << drive << " row " << row;
    auto left = run_program(dir.path(), "2x");
    EXPECT_EQ(left->con.pixel(240, 155), 1) << "one key shows the main menu";
  }
}

// A save stopped in either pause leaves the settings naming a deck whose
// counters were never loaded: the screen shows that deck's, read without
// touching its file, and a missing or short file as a fresh deck's.
TEST(Information, ShowsTheCountersOfTheDeckItNames) {
  struct Case {
    const char* stop;   // where the STOP lands in the save
    const char* file;   // NEW\KEMO_DAT.DEF, or nullptr for none
    const char* mpage;  // rows 10 and 11 from their value on
    const char* page;
  };
  const std::string deck = item_label_bytes(9, 4, {"new caption"});
  const Case cases[] = {
      {"{STOP}1", deck.c_str(), " 9", " 4"},
      {"{IDLE 1001}{STOP}1", deck.c_str(), " 9", " 4"},
      {"{STOP}1", nullptr, " 1", " 1"},
      {"{STOP}1", " 7 \r\n 3 \r\nshort\r\n", " 1", " 1"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    prepare_workdir(dir.path(), 5, 2);
    fs::create_directory(dir / "NEW");
    if (c.file) write_bytes(dir / "NEW" / "KEMO_DAT.DEF", c.file);
    write_bytes(dir / "KEMO_DIR.DEF", "\\NEW\\@@@new deck\r\n");
    auto run = run_program(dir.path(), std::string("421{RET}") + c.stop + "2");
    EXPECT_EQ(run->row(7), "     データ収納ディレクトリ  = \\NEW\\") << c.stop << "\n"
                                                                     << run->screen();
    EXPECT_EQ(run->row(10), std::string("     データの最大ページ　　　= 1 to") + c.mpage) << c.stop;
    EXPECT_EQ(run->row(11), std::string("     現在作業中のページ　　　= ") + c.page) << c.stop;
    if (c.file) {
      EXPECT_EQ(read_bytes(dir / "NEW" / "KEMO_DAT.DEF"), c.file) << c.stop;
    } else {
      EXPECT_FALSE(fs::exists(dir / "NEW" / "KEMO_DAT.DEF")) << c.stop;
    }
    EXPECT_EQ(read_bytes(dir / "NOVASYS.DEF"), reset_settings_bytes()) << "the save was stopped";
  }
}

TEST(Information, ByteCountsKeepEveryDigit) {
  EXPECT_EQ(byte_count_text(0), " 0 ");
  EXPECT_EQ(byte_count_text(1024000), " 1024000 ");
  EXPECT_EQ(byte_count_text(500000000123ULL), " 500000000123 ");
  EXPECT_EQ(byte_count_text(18446744073709551615ULL), " 18446744073709551615 ");
}

}  // namespace
}  // namespace kartello::testing
