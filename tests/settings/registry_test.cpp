// The directory registry: its menu, the selection screen and the
// registration dialog, driven headless; the registry file byte for byte.

#include "settings/registry.h"

#include <gtest/gtest.h>

#include "platform/sjis.h"
#include "shell/menus.h"
#include "support/app_fixture.h"
#include "support/program.h"

namespace kartello::testing {
namespace {

// From the main menu to the directory menu.
constexpr std::string_view kDirectoryMenu = "42";

std::string registry_lines(int count) {
  std::string bytes;
  for (int i = 1; i <= count; ++i)
    bytes += "\\D" + std::to_string(i) + "\\@@@deck " + std::to_string(i) + "\r\n";
  return bytes;
}

// Line `line` (from 1) of `bytes`, without its CR LF.
std::string line_of(const std::string& bytes, int line) {
  std::size_t start = 0;
  for (int n = 1; n < line; ++n) start = bytes.find("\r\n", start) + 2;
  return bytes.substr(start, bytes.find("\r\n", start) - start);
}

std::string run_keys(std::string_view keys) {
  return std::string(kDirectoryMenu) + std::string(keys);
}

TEST(DirectoryMenu, OffersItsThreeChoicesAndNineShowsTheMainMenu) {
  TempDir dir;
  prepare_workdir(dir.path());
  auto run = run_program(dir.path(), run_keys("x"));
  EXPECT_EQ(run->row(19), "                    ディレクトリの選択・登録・変更を行います。");
  EXPECT_EQ(run->row(21), "                              ディレクトリ選択＝１");
  EXPECT_EQ(run->row(22), "                              ディレクトリ登録＝３");
  EXPECT_EQ(run->row(23), "                              メニューに戻る　＝９");
  for (const char* leave : {"9", "{ESC}"}) {
    auto left = run_program(dir.path(), run_keys(leave));
    EXPECT_EQ(left->row(19), "") << leave;
    EXPECT_EQ(left->con.pixel(240, 155), 1) << leave << ": the main menu";
  }
}

TEST(Registration, TheFirstCreatesTheFileAndAnEmptyDescriptionIsShownEmpty) {
  TempDir dir;
  prepare_workdir(dir.path());
  auto asking = run_program(dir.path(), run_keys("3"));
  EXPECT_EQ(asking->row(6), std::string(25, ' ') + "ディレクトリの登録・設定を行います。");
  EXPECT_EQ(asking->row(7), std::string(25, ' ') + "ディレクトリを入力して下さい。");
  EXPECT_EQ(asking->row(8), std::string(25, ' ') + "Directory=");

  run_program(dir.path(), run_keys("3\\CARDS\\{RET}{RET}y"));
  EXPECT_EQ(read_bytes(dir / "KEMO_DIR.DEF"), "\\CARDS\\@@@\r\n");
  EXPECT_FALSE(fs::exists(dir / "KEMO_DIR.TMP"));

  auto shown = run_program(dir.path(), run_keys("1"));
  EXPECT_EQ(shown->row(1), std::string(20, ' ') + "ディレクトリをカーソルキーで選択して下さい。");
  EXPECT_EQ(shown->row(2), " \\CARDS\\");
  EXPECT_EQ(shown->row(3), "");
  EXPECT_EQ(shown->con.pixel(320, 2 * 16 + 8), 2) << "the bar on the first entry";
}

TEST(Registration, ShowsItsWaitMessageAndEndsAtTheMainMenu) {
  AppFixture f("\\A\\{RET}cards{RET}y");
  EXPECT_EQ(IN_DIR(f.app), Screen::MENU);
  EXPECT_EQ(f.con.text_row_utf8(12),
            std::string(18, ' ') + "ファイル設定中！しばらくお待ち下さい！！ を押して下さい。")
      << "over the end of the question";
  EXPECT_EQ(f.con.pixel(300, 191), 7) << "in the white bar";
  EXPECT_EQ(read_bytes(f.dir / "KEMO_DIR.DEF"), "\\A\\@@@cards\r\n");
}

TEST(Registration, TakesTwentyThreeBytesOfDescriptionAndAsksAgainForMore) {
  TempDir dir;
  prepare_workdir(dir.path());
  // Twelve full-width characters are 24 bytes; eleven and a letter are 23.
  auto run = run_program(dir.path(), run_keys("3\\A\\{RET}あいうえおかきくけこさし{RET}"));
  EXPECT_EQ(run->row(10), std::string(25, ' ') + "INPUT=") << run->screen();
  run_program(dir.path(),
              run_keys("3\\A\\{RET}あいうえおかきくけこさし{RET}あいうえおかきくけこさx{RET}y"));
  EXPECT_EQ(read_bytes(dir / "KEMO_DIR.DEF"), sjis_lines({"\\A\\@@@あいうえおかきくけこさx"}));
}

TEST(Registration, DecliningWritesNothing) {
  TempDir dir;
  prepare_workdir(dir.path());
  write_bytes(dir / "KEMO_DIR.DEF", registry_lines(2));
  auto run = run_program(dir.path(), run_keys("3\\B\\{RET}b{RET}xn"));
  EXPECT_EQ(read_bytes(dir / "KEMO_DIR.DEF"), registry_lines(2));
  EXPECT_EQ(run->con.pixel(240, 155), 1) << "the main menu";
}

// Every registered entry can be chosen: the 21st is taken, a 22nd refused
// with the file left byte for byte, however long it already is.
TEST(Registration, TwentyOneEntriesAtMost) {
  TempDir dir;
  prepare_workdir(dir.path());
  write_bytes(dir / "KEMO_DIR.DEF", registry_lines(20));
  run_program(dir.path(), run_keys("3\\D21\\{RET}deck 21{RET}y"));
  EXPECT_EQ(read_bytes(dir / "KEMO_DIR.DEF"), registry_lines(21));

  for (int lines : {21, 22, 30}) {
    std::string held = registry_lines(lines);
    // A file another program left longer, its last line without an end.
    if (lines > 22) held += "no line end";
    write_bytes(dir / "KEMO_DIR.DEF", held);
    auto refused = run_program(dir.path(), run_keys("3\\X\\{RET}x{RET}y"));
    EXPECT_EQ(refused->row(12),
              std::string(17, ' ') + "ディレクト登録の最大数を越えました。Hit any key て下さい。")
        << "over the end of the question\n"
        << lines;
    EXPECT_EQ(read_bytes(dir / "KEMO_DIR.DEF"), held) << lines;
    EXPECT_FALSE(fs::exists(dir / "KEMO_DIR.TMP"));
  }
}

TEST(Registration, EntriesAreStoredSoThatTheyReadBackWhole) {
  TempDir dir;
  prepare_workdir(dir.path());
  run_program(dir.path(), run_keys("3\"\\A,B\\\"{RET}\"one, two\"{RET}y"));
  // Typed in quotes, the directory holds a comma: the entry is quoted.
  EXPECT_EQ(read_bytes(dir / "KEMO_DIR.DEF"), "\"\\A,B\\@@@one, two\"\r\n");
  auto shown = run_program(dir.path(), run_keys("1"));
  EXPECT_EQ(shown->row(2), " \\A,B\\" + std::string(44, ' ') + "one, two");

  // A quote with a comma could not be given back: the description is asked
  // again with the repeat message.
  TempDir other;
  prepare_workdir(other.path());
  auto run = run_program(other.path(), run_keys("3\"\\A,B\\\"{RET}say \"hi\"{RET}ok{RET}y"));
  EXPECT_EQ(run->con.beep_count(), 0);
  EXPECT_EQ(read_bytes(other / "KEMO_DIR.DEF"), "\"\\A,B\\@@@ok\"\r\n");
}

// A KEMO_DIR.TMP of an interrupted registration never blocks the next one and
// never loses entries.
TEST(Registration, ALeftoverTemporaryFileIsTakenBackOrRemoved) {
  struct Case {
    const char* name;
    std::string registry;  // KEMO_DIR.DEF before, or "-" for none
    std::string temp;
    std::string after;  // KEMO_DIR.DEF after registering "\N\@@@new"
  };
  const Case cases[] = {
      {"stopped after the rename", "-", registry_lines(2), registry_lines(2) + "\\N\\@@@new\r\n"},
      {"stopped while writing", "\\D1\\@@@deck 1\r\n", registry_lines(3),
       registry_lines(3) + "\\N\\@@@new\r\n"},
      {"stopped before the delete", registry_lines(3), registry_lines(2),
       registry_lines(3) + "\\N\\@@@new\r\n"},
      {"an entry only in the new file", "\\X\\@@@x\r\n", registry_lines(1),
       registry_lines(1) + "\\X\\@@@x\r\n\\N\\@@@new\r\n"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    prepare_workdir(dir.path());
    if (c.registry != "-") write_bytes(dir / "KEMO_DIR.DEF", c.registry);
    write_bytes(dir / "KEMO_DIR.TMP", c.temp);
    auto run = run_program(dir.path(), run_keys("3\\N\\{RET}new{RET}y"));
    EXPECT_EQ(read_bytes(dir / "KEMO_DIR.DEF"), c.after) << c.name << "\n" << run->screen();
    EXPECT_FALSE(fs::exists(dir / "KEMO_DIR.TMP")) << c.name;
  }
  // The selection screen takes the entries back too.
  TempDir dir;
  prepare_workdir(dir.path());
  write_bytes(dir / "KEMO_DIR.TMP", registry_lines(2));
  auto shown = run_program(dir.path(), run_keys("1"));
  EXPECT_EQ(shown->row(3), " \\D2\\" + std::string(45, ' ') + "deck 2");
  EXPECT_EQ(read_bytes(dir / "KEMO_DIR.DEF"), registry_lines(2));
  EXPECT_FALSE(fs::exists(dir / "KEMO_DIR.TMP"));
}

TEST(Selection, ShowsAtMostTwentyOneEntriesAndMovesTheBarWithinThem) {
  TempDir dir;
  prepare_workdir(dir.path());
  write_bytes(dir / "KEMO_DIR.DEF", registry_lines(23));
  auto run = run_program(dir.path(), run_keys("1{UP}{DOWN}{DOWN}"));
  EXPECT_EQ(run->row(2), " \\D1\\" + std::string(45, ' ') + "deck 1");
  EXPECT_EQ(run->row(22), " \\D21\\" + std::string(44, ' ') + "deck 21");
  EXPECT_EQ(run->row(23), "");
  EXPECT_EQ(run->con.pixel(320, 2 * 16 + 8), 1) << "entry 1 without the bar";
  EXPECT_EQ(run->con.pixel(320, 4 * 16 + 8), 2) << "the bar on entry 3";
  EXPECT_EQ(run->con.pixel(320, 48), 5) << "the lines in the data frame colour";

  std::string downs;
  for (int i = 0; i < 25; ++i) downs += "{DOWN}";
  auto last = run_program(dir.path(), run_keys("1" + downs));
  EXPECT_EQ(last->con.pixel(320, 22 * 16 + 8), 2) << "the bar stops on entry 21";
}

TEST(Selection, ReturnChoosesTheDirectoryAndEscapeChangesNothing) {
  TempDir dir;
  prepare_workdir(dir.path());
  fs::create_directory(dir / "D2");
  write_bytes(dir / "D2" / "KEMO_DAT.DEF", item_label_bytes(9, 4));
  write_bytes(dir / "KEMO_DIR.DEF", registry_lines(3));

  auto escaped = run_program(dir.path(), run_keys("1{DOWN}{ESC}"));
  EXPECT_EQ(escaped->row(12),
            std::string(17, ' ') + "ディレクトリセレクトを中止しました。Hit any key");
  EXPECT_EQ(read_bytes(dir / "NOVASYS.DEF"), reset_settings_bytes());

  auto chosen = run_program(dir.path(), run_keys("1{DOWN}{RET}2"));
  EXPECT_EQ(read_bytes(dir / "NOVASYS.DEF"),
            sjis_lines(
                {"A:\\D2\\", "A", "\\D2\\", "None", "Page on", "Yes", " 56 ", " 5 ", " 4 ", "\\"}));
  EXPECT_EQ(chosen->row(7), "     データ収納ディレクトリ  = \\D2\\") << chosen->screen();
  EXPECT_EQ(chosen->row(10), "     データの最大ページ　　　= 1 to 9");
}

TEST(Selection, AnEmptyRegistryOffersNothingToChoose) {
  TempDir dir;
  prepare_workdir(dir.path());
  auto run = run_program(dir.path(), run_keys("1{UP}{DOWN}{RET}{RET}"));
  EXPECT_EQ(read_bytes(dir / "KEMO_DIR.DEF"), "") << "created empty";
  for (int row = 2; row <= 23; ++row) EXPECT_EQ(run->row(row), "") << row;
  EXPECT_EQ(run->con.pixel(320, 2 * 16 + 8), 2) << "the bar on row 2";
  EXPECT_EQ(read_bytes(dir / "NOVASYS.DEF"), reset_settings_bytes());
  EXPECT_EQ(run->row(1), std::string(20, ' ') + "ディレクトリをカーソルキーで選択して下さい。");
}

// A deck chosen while the save is stopped: the data path changed, but the
// captions in memory are still the old deck's. The card screen's ESC must
// not write them into the new deck.
TEST(Selection, StopDuringTheSaveNeverWritesOneDecksCaptionsIntoAnother) {
  TempDir dir;
  prepare_workdir(dir.path());
  write_bytes(dir / "KEMO_DAT.DEF", item_label_bytes(5, 5, {"old caption"}));
  fs::create_directory(dir / "NEW");
  const std::string new_labels = item_label_bytes(2, 1, {"new caption"});
  write_bytes(dir / "NEW" / "KEMO_DAT.DEF", new_labels);
  write_bytes(dir / "KEMO_DIR.DEF", "\\NEW\\@@@new deck\r\n");

  // The first pause of the save takes 1000 empty polls; the STOP lands in
  // the second, after the new data path is built.
  auto run = run_program(dir.path(), run_keys("1{RET}{IDLE 1001}{STOP}1") + "11{ESC}");
  EXPECT_EQ(read_bytes(dir / "NOVASYS.DEF"), reset_settings_bytes()) << "the save was stopped";
  EXPECT_EQ(read_bytes(dir / "NEW" / "KEMO_DAT.DEF"), new_labels) << run->screen();
  EXPECT_EQ(read_bytes(dir / "KEMO_DAT.DEF"), item_label_bytes(5, 5, {"old caption"}));
  EXPECT_TRUE(fs::exists(dir / "NEW" / "00000001.B98")) << "the card was the new deck's";
}

TEST(RegistryEntry, SplitsAtTheMarkerAfterTheDirectory) {
  struct Case {
    std::string entry;
    std::string directory;
    std::string description;
  };
  const Case cases[] = {
      {"\\A\\@@@cards", "\\A\\", "cards"},
      {"\\A\\@@@", "\\A\\", ""},
      {"\\A\\@@@@office", "\\A\\", "@office"},
      {"\\A\\@@@mail@@@home", "\\A\\", "mail@@@home"},
      {"\\X@@@@d", "\\X@", "d"},
      {"a@@@b@@@c", "a@@@b", "c"},
      {"no marker", "no marker", ""},
      {"@@@@", "@", ""},
      {"", "", ""},
      // A "\\" or an "@" that is the second byte of a full-width character
      // is no part of a marker: 表 is 0x95 0x5C and 　 is 0x81 0x40.
      {sjis::lit("\\表@@@d"), sjis::lit("\\表"), "d"},
      {sjis::lit("DATA@@@x　@@"), "DATA", sjis::lit("x　@@")},
  };
  for (const Case& c : cases) {
    const RegistryEntry entry = split_entry(c.entry);
    EXPECT_EQ(entry.directory, c.directory) << c.entry;
    EXPECT_EQ(entry.description, c.description) << c.entry;
  }
}

// Each registered entry is shown and chosen as it was typed; one that would
// read back otherwise is asked for again with the repeat message.
TEST(Registration, EveryEntryIsChosenAsItWasTyped) {
  struct Case {
    const char* directory;
    const char* description;
    int refused_on;  // the row of the repeat message, 0 when taken
  };
  const Case cases[] = {
      {"\\D\\", "@office", 0}, {"\\D\\", "@", 0},  {"\\D\\", "@@", 0}, {"\\D\\", "mail@@@home", 0},
      {"\\D\\", "", 0},        {"\\X@", "d", 0},   {"\\X@", "", 0},    {"\\X@", "@office", 11},
      {"\\A\\@@@B\\", "", 9},  {"DATA", "@x", 11},
  };
  for (const Case& c : cases) {
    TempDir dir;
    prepare_workdir(dir.path());
    std::string typed = std::string("3") + c.directory + "{RET}";
    // A directory refused on its own is asked for again before the description.
    if (c.refused_on != 9) typed += std::string(c.description) + "{RET}";
    if (c.refused_on != 0) {
      auto asked = run_program(dir.path(), run_keys(typed));
      EXPECT_EQ(asked->row(c.refused_on), "初めからやり直してください")
          << c.directory << " " << c.description << "\n"
          << asked->screen();
      EXPECT_FALSE(fs::exists(dir / "KEMO_DIR.DEF")) << c.directory << " " << c.description;
      continue;
    }
    run_program(dir.path(), run_keys(typed + "y"));
    const std::string entry = std::string(c.directory) + "@@@" + c.description;
    EXPECT_EQ(read_bytes(dir / "KEMO_DIR.DEF"), entry + "\r\n");
    auto shown = run_program(dir.path(), run_keys("1"));
    std::string row = std::string(" ") + c.directory;
    if (*c.description) row += std::string(50 - row.size(), ' ') + c.description;
    EXPECT_EQ(shown->row(2), row) << entry;
    run_program(dir.path(), run_keys("1{RET}"));
    EXPECT_EQ(line_of(read_bytes(dir / "NOVASYS.DEF"), 3), c.directory) << entry;
  }
}

}  // namespace
}  // namespace kartello::testing
