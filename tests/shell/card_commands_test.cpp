// kartello search, show, list and print run as a script runs them, on decks
// on disk: their output, their exit codes, the files they leave, and the
// same pages and printout as the screens give.

#include "shell/card_commands.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <random>
#include <string>
#include <vector>

#include "cards/deck.h"
#include "errors/locations.h"
#include "platform/commit_gate.h"
#include "platform/deck_lock.h"
#include "platform/failing_host_fs.h"
#include "platform/multi_file_commit.h"
#include "platform/sjis.h"
#include "support/child_process.h"
#include "support/host_conditions.h"
#include "support/program.h"
#include "support/shell_command.h"

namespace kartello::testing {
namespace {

using sjis::lit;

const char* const kQuestion = "このページでよろしいですか？ 次のページ=RETURN";

// The names in `dir` but the readers' commit gate, which any reader may make.
std::set<std::string> deck_files_in(const fs::path& dir) {
  std::set<std::string> names = entries_of(dir);
  names.erase(".kartello-commit.lock");
  return names;
}

// A deck in the working directory (reset settings: drive A's root), with
// MPAGE `mpage`, captions "Name", "City", and the given pages.
struct Deck {
  TempDir dir;
  explicit Deck(long mpage, const std::map<long, std::map<int, std::string>>& pages = {}) {
    write_bytes(dir / "NOVASYS.DEF", reset_settings_bytes());
    write_bytes(dir / "KEMO_DAT.DEF", item_label_bytes(mpage, 1, {"Name", "City"}));
    for (const auto& [page, rows] : pages) write_bytes(dir / page_name(page), page_with(rows));
  }
  ProgramResult run(const std::string& args) const { return run_kartello(dir, args); }
};

TEST(RowList, RowsAndRangesFromOneToTwenty) {
  const struct {
    const char* list;
    std::vector<int> rows;  // empty: refused
  } cases[] = {
      {"1", {1}},   {"1,3,5-7", {1, 3, 5, 6, 7}},
      {"20", {20}}, {"3-3", {3}},
      {"2,2", {2}}, {"0", {}},
      {"21", {}},   {"", {}},
      {"1,", {}},   {"7-5", {}},
      {"a", {}},    {"1-", {}},
      {" 1", {}},   {"1-2-3", {}},
  };
  for (const auto& c : cases) {
    std::string fault;
    const std::optional<RowMarks> marks = parse_row_list(c.list, fault);
    if (c.rows.empty()) {
      EXPECT_FALSE(marks) << c.list;
      EXPECT_NE(fault.find("1,3,5-7"), std::string::npos) << c.list;
      continue;
    }
    ASSERT_TRUE(marks) << c.list << ": " << fault;
    std::vector<int> marked;
    for (int r = 1; r <= kCardRows; ++r) {
      if ((*marks)[r]) marked.push_back(r);
    }
    EXPECT_EQ(marked, c.rows) << c.list;
  }
}

// The pages the card screen's whole search stops at, one after the other,
// RETURN going on to the next: the real program run headless.
std::vector<long> screen_search_pages(const fs::path& dir, const std::vector<std::string>& words) {
  std::string start = "11k0";
  for (const std::string& word : words) start += word + "{RET}";
  start += "{RET}";
  std::vector<long> pages;
  for (int taken = 0; taken < 100; ++taken) {
    std::string keys = start;
    for (int i = 0; i < taken; ++i) keys += "{IDLE 3}{RET}";
    const auto run = run_program(dir, keys + "{IDLE 10}");
    if (run->row(1) != kQuestion) break;
    // A script may end before the scan reached the next stop: no page
    // qualifies twice, so a page seen again is the same stop.
    const long page = std::stol(page_shown(run->row(2)).substr(7));
    if (pages.empty() || pages.back() != page) pages.push_back(page);
  }
  return pages;
}

std::vector<long> listed_pages(const std::string& out) {
  std::vector<long> pages;
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);) pages.push_back(std::stol(line));
  return pages;
}

TEST(SearchCommand, FindsThePagesTheScreensWholeSearchStopsAt) {
  // Words that share bytes with others: "ア" ends in the byte of "A", "鯵"
  // in that of "ｱ"; case differs between "apple" and "Apple".
  const std::vector<std::string> vocabulary = {"apple", "Apple", "pear", "A",  "ア",
                                               "ｱ",     "鯵",    "x,y",  "梨", "Tokyo"};
  std::mt19937 random(7);
  std::map<long, std::map<int, std::string>> pages;
  for (long p = 1; p <= 60; ++p) {
    if (p % 7 == 0) continue;  // missing pages
    std::map<int, std::string> rows;
    for (int n = 0; n < 3; ++n) {
      const int row = static_cast<int>(random() % 20) + 1;
      rows[row] += vocabulary[random() % vocabulary.size()] + " ";
    }
    pages[p] = rows;
  }
  Deck deck(64, pages);
  const std::vector<std::vector<std::string>> searches = {
      {"apple"}, {"A"}, {"ｱ"}, {"apple", "pear"}, {"Tokyo", "x,y"}, {"Apple"}};
  std::vector<std::vector<long>> by_command;
  for (const auto& words : searches) {
    std::string args = "search -l";
    for (const std::string& word : words) args += " '" + word + "'";
    const ProgramResult r = deck.run(args);
    by_command.push_back(listed_pages(r.out));
    EXPECT_EQ(r.exit_code, by_command.back().empty() ? 1 : 0) << args << r.err;
  }
  EXPECT_EQ(deck_files_in(deck.dir.path()).size(), pages.size() + 2)
      << "the search creates no missing page";
  for (std::size_t i = 0; i < searches.size(); ++i) {
    EXPECT_EQ(by_command[i], screen_search_pages(deck.dir.path(), searches[i])) << searches[i][0];
  }
}

TEST(SearchCommand, PrintsTheRowsTheScreenColoursInEachForm) {
  Deck deck(4, {{1, {{1, "apple pie"}, {2, "Tokyo"}}},
                {2, {{1, "pear"}, {2, "apple"}, {3, "ア"}}},
                {4, {{5, "ア"}}}});
  const struct {
    std::string args;
    int exit_code;
    std::string out;
  } cases[] = {
      {"search apple", 0, "1:1:apple pie\n2:2:apple\n"},
      {"search apple pear", 0, "2:1:pear\n2:2:apple\n"},
      {"search apple Tokyo pear", 1, ""},
      {"search -l apple", 0, "1\n2\n"},
      {"search Apple", 1, ""},
      {"search A", 1, ""},  // only the second byte of "ア"
      {"search ア", 0, "2:3:ア\n4:5:ア\n"},
      {"search --json pie", 0,
       "{\"page\":1,\"row\":1,\"caption\":\"Name\",\"text\":\"apple pie\"}\n"},
      {"search --rows 2 apple", 0, "2:2:apple\n"},
      {"search --rows 1,3-4 apple", 0, "1:1:apple pie\n"},
      {"search --rows 2-3 ''", 0, "1:2:Tokyo\n2:2:apple\n2:3:ア\n"},
      {"search --rows 2 apple pear", 2, ""},
      {"search --rows 0 x", 2, ""},
      {"search ''", 2, ""},
      {"search 1 2 3 4 5 6 7", 2, ""},
      {"search", 2, ""},
      {"search -l --json apple", 2, ""},
  };
  for (const auto& c : cases) {
    const ProgramResult r = deck.run(c.args);
    EXPECT_EQ(r.exit_code, c.exit_code) << c.args << "\n" << r.err;
    EXPECT_EQ(r.out, c.out) << c.args;
    if (c.exit_code == 2) {
      EXPECT_FALSE(r.err.empty()) << c.args;
    }
  }
  EXPECT_FALSE(fs::exists(deck.dir / page_name(3)));
}

// A deck of three cards and a last page of 150,000 (its directory is listed
// rather than every page name opened): the pages there are found, one under
// a lower-case name, and none is made.
TEST(SearchCommand, FindsTheFewPagesOfADeckOfMostlyMissingPages) {
  Deck deck(150000, {{1, {{1, "begin"}}}, {149999, {{2, "apple tart"}}}});
  write_bytes(deck.dir / "00070000.b98", page_with({{3, "apple"}}));
  const std::set<std::string> before = deck_files_in(deck.dir.path());
  const ProgramResult listed = deck.run("search -l apple");
  EXPECT_EQ(listed.exit_code, 0) << listed.err;
  EXPECT_EQ(listed.out, "70000\n149999\n");
  const ProgramResult rows = deck.run("search tart");
  EXPECT_EQ(rows.out, "149999:2:apple tart\n");
  EXPECT_EQ(deck_files_in(deck.dir.path()), before);
}

TEST(SearchCommand, ReadsTheDeckThatDataOrTheSettingsPrefixNames) {
  Deck deck(1, {{1, {{1, "root"}}}});
  fs::create_directory(deck.dir / "cards");
  write_bytes(deck.dir / "cards" / "KEMO_DAT.DEF", item_label_bytes(2, 1));
  write_bytes(deck.dir / "cards" / page_name(2), page_with({{4, "inside"}}));
  write_bytes(deck.dir / "XKEMO_DAT.DEF", item_label_bytes(2, 1));
  write_bytes(deck.dir / ("X" + page_name(2)), page_with({{6, "prefixed"}}));
  EXPECT_EQ(deck.run("search --data cards inside").out, "2:4:inside\n");
  EXPECT_EQ(deck.run("search --data cards root").exit_code, 1);
  write_bytes(deck.dir / "NOVASYS.DEF", sjis_lines({"A:\\X", "A", "\\X", "None", "Page on", "Yes",
                                                    " 56 ", " 5 ", " 4 ", "\\"}));
  EXPECT_EQ(deck.run("search prefixed").out, "2:6:prefixed\n");
  // A folder that holds no deck is read as an empty one, and left as it was.
  fs::create_directory(deck.dir / "empty");
  EXPECT_EQ(deck.run("search --data empty x").exit_code, 1);
  EXPECT_EQ(deck.run("list --data empty").exit_code, 0);
  EXPECT_TRUE(fs::is_empty(deck.dir / "empty"));
  const ProgramResult no_dir = deck.run("search --data nowhere x");
  EXPECT_EQ(no_dir.exit_code, 2);
  EXPECT_NE(no_dir.err.find("nowhere"), std::string::npos) << no_dir.err;
}

TEST(CardCommands, ReadersWaitOnlyWhileACommitRenames) {
  Deck deck(1, {{1, {{1, "apple"}}}});
  for (const std::vector<std::string>& args : {std::vector<std::string>{"search", "apple"},
                                               {"show", "1"},
                                               {"list"},
                                               {"print", "1", "1", "--printer", "p.prn"}}) {
    std::vector<std::string> argv = {KARTELLO_BINARY};
    argv.insert(argv.end(), args.begin(), args.end());
    // A commit in its rename phase: the reader waits for it, then goes on.
    std::optional<CommitGate> renames(std::in_place, deck.dir.str(), CommitGate::Side::Renames);
    ASSERT_TRUE(renames->held());
    ChildProcess reader(argv, {}, deck.dir.path(), deck.dir / "out.txt");
    EXPECT_EQ(reader.wait_for(std::chrono::milliseconds(300)), -1) << args[0];
    renames.reset();
    EXPECT_EQ(reader.wait_for(std::chrono::seconds(20)), 0) << args[0];
  }
  EXPECT_EQ(read_bytes(deck.dir / "out.txt"), "");  // print's output is the printer's
  // The deck lock of a running program or an import is no reason to wait.
  const auto lock = lock_for_writing(deck.dir.str(), DeckLock::Wait::No, kImportBegin);
  EXPECT_EQ(deck.run("search apple").out, "1:1:apple\n");
}

TEST(CardCommands, ADamagedPageIsNamedAndEndsWithStatusTwo) {
  const std::string long_line(DosFiles::kMaxLineBytes + 5, 'a');
  const struct {
    const char* what;
    std::function<void(const fs::path&)> damage;
  } damages[] = {
      {"a directory", [](const fs::path& page) { fs::create_directory(page); }},
      {"a long line",
       [&](const fs::path& page) { write_bytes(page, "apple\r\n" + long_line + "\r\n"); }},
  };
  for (const auto& d : damages) {
    Deck deck(3, {{1, {{1, "apple"}}}});
    d.damage(deck.dir / page_name(2));
    const std::set<std::string> before = deck_files_in(deck.dir.path());
    for (const char* args : {"search apple", "list", "show 2"}) {
      const ProgramResult r = deck.run(args);
      EXPECT_EQ(r.exit_code, 2) << d.what << ": " << args;
      EXPECT_NE(r.err.find("page 2"), std::string::npos) << d.what << ": " << r.err;
    }
    EXPECT_EQ(deck_files_in(deck.dir.path()), before) << d.what;
  }
}

// A deck holding the journal of an import killed after its first rename is
// half old, half new until the journal is completed; on a read-only disk a
// reader cannot complete it, and says so, instead of reading what is there.
TEST(CardCommands, AJournalThatCannotBeCompletedIsAFailureNotHalfADeck) {
  if (::geteuid() != 0) GTEST_SKIP() << "a read-only bind mount needs root";
  const Deck deck(2, {{1, {{1, "apple"}}}, {2, {{1, "apple"}}}});
  TempDir killed;
  FailingHostFs host;
  int renames = 0;  // the journal's own, then page 1's
  host.after_each(HostOp::RenamePath, [&] {
    if (++renames != 2) return;
    for (const auto& entry : fs::directory_iterator(deck.dir.path()))
      fs::copy(entry.path(), killed.path() / entry.path().filename());
  });
  {
    MultiFileCommit commit(deck.dir.str(), host);
    commit.stage(page_name(1), page_with({{1, "pear"}}), kImportCommit);
    commit.stage(page_name(2), page_with({{1, "pear"}}), kImportCommit);
    commit.stage("KEMO_DAT.DEF", item_label_bytes(2, 1, {"Name", "City"}), kImportCommit);
    commit.commit(kImportCommit);
  }
  ASSERT_GT(fs::file_size(killed / MultiFileCommit::kJournalName), 0u);
  TempDir read_only;
  Mount mount(read_only.path());
  if (!mount.read_only_bind(killed.path())) GTEST_SKIP() << "read-only bind mount refused";
  for (const char* args : {"search -l apple", "search -l pear", "list", "show 1 2"}) {
    const ProgramResult r = run_kartello(read_only, args);
    EXPECT_EQ(r.exit_code, 2) << args << ": " << r.out;
    EXPECT_NE(r.err.find("Read-only"), std::string::npos) << args << ": " << r.err;
  }
}

// An item-label file too short to count is read as the program's load takes
// it (MPAGE 1); one that cannot be read at all (a FIFO, a directory) is a
// damaged deck, as it is at the program's start, not a deck of one page.
TEST(CardCommands, AnItemLabelFileThatCannotBeReadFailsTheRead) {
  for (const bool readable : {true, false}) {
    const Deck deck(3, {{1, {{1, "apple"}}}, {3, {{1, "apple"}}}});
    fs::remove(deck.dir / "KEMO_DAT.DEF");
    if (readable) {
      write_bytes(deck.dir / "KEMO_DAT.DEF", " 3 \r\n");
    } else {
      ASSERT_EQ(::mkfifo((deck.dir / "KEMO_DAT.DEF").c_str(), 0600), 0);
    }
    for (const char* args : {"search -l apple", "list", "show 1"}) {
      const ProgramResult r = deck.run(args);
      SCOPED_TRACE(std::string(args) + (readable ? ", short file" : ", a FIFO"));
      EXPECT_EQ(r.exit_code, readable ? 0 : 2) << r.out;
      if (!readable) {
        EXPECT_NE(r.err.find("KEMO_DAT.DEF"), std::string::npos) << r.err;
      }
    }
    if (readable) {
      EXPECT_EQ(deck.run("search -l apple").out, "1\n") << "MPAGE 1";
    }
  }
}

// A deck may come from anywhere: control characters in its rows (an escape
// sequence that sets the terminal's title or clears it, a bell, a lone CR)
// reach a terminal in caret notation, and a pipe gets them unchanged.
TEST(CardCommands, ControlCharactersReachATerminalOnlyAsCaretNotation) {
  const std::string row = "\x1b]0;title\x07\x1b[2Jred\rcr\x7f";
  const Deck deck(1, {{1, {{1, row}}}});
  const std::string shown = "^[]0;title^G^[[2Jred^Mcr^?";
  for (const char* args : {"show 1", "list", "search --rows 1 red"}) {
    const std::string command = std::string("cd '") + deck.dir.str() + "' && script -qec \"'" +
                                KARTELLO_BINARY + "' " + args + "\" /dev/null";
    const CommandRun on_terminal = run_command(command);
    EXPECT_EQ(on_terminal.exit_code, 0) << args;
    EXPECT_NE(on_terminal.output.find(shown), std::string::npos)
        << args << ": " << on_terminal.output;
    EXPECT_EQ(on_terminal.output.find('\x1b'), std::string::npos) << args;
    EXPECT_NE(deck.run(args).out.find(row), std::string::npos) << args << " into a pipe";
  }
}

TEST(ShowCommand, EveryPartOfACardAndAMissingPageEmpty) {
  Deck deck(2, {{1, {{1, "Ito"}, {2, "Nagoya"}, {21, "GLOAD CAT"}, {22, "2"}}}});
  write_bytes(deck.dir / "00000001.MEM", sjis_lines({"first line", "二行目"}));
  const ProgramResult text = deck.run("show 1");
  EXPECT_EQ(text.exit_code, 0) << text.err;
  std::string expected = "Page 1\nName            ：Ito\nCity            ：Nagoya\n";
  for (int r = 3; r <= 20; ++r) expected += std::string(16, ' ') + "：\n";
  expected += "Picture: GLOAD CAT\nLink: 2\nMemo:\n  first line\n  二行目\n";
  EXPECT_EQ(text.out, expected);

  const ProgramResult json = deck.run("show --json 1 2");
  ASSERT_EQ(json.exit_code, 0) << json.err;
  const std::string first = json.out.substr(0, json.out.find('\n'));
  EXPECT_NE(first.find("{\"page\":1,\"rows\":[{\"row\":1,\"caption\":\"Name\",\"text\":\"Ito\"}"),
            std::string::npos)
      << first;
  EXPECT_NE(first.find("\"picture\":\"GLOAD CAT\",\"link\":\"2\",\"memo\":[\"first line\","
                       "\"二行目\"]}"),
            std::string::npos)
      << first;
  EXPECT_NE(json.out.find("{\"page\":2,"), std::string::npos);
  EXPECT_FALSE(fs::exists(deck.dir / page_name(2)));
  EXPECT_EQ(deck.run("show 0").exit_code, 2);
}

TEST(ListCommand, EveryPageThatHoldsAnythingWithItsFirstRow) {
  Deck deck(5, {{1, {{3, "third"}, {4, "fourth"}}},
                {2, {}},
                {3, {{22, "1"}}},
                {6, {{1, "past the highest"}}}});
  const ProgramResult r = deck.run("list");
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, "1:third\n3:\n");
  EXPECT_EQ(deck.run("list --json").out,
            "{\"page\":1,\"row\":3,\"caption\":\"\",\"text\":\"third\"}\n"
            "{\"page\":3,\"row\":0,\"caption\":\"\",\"text\":\"\"}\n");
}

TEST(PrintCommand, PrintsWhatThePrintMenuPrints) {
  Deck deck(5, {{1, {{1, "one"}, {2, "two"}, {3, "three"}}},
                {2, {{1, "card 2"}}},
                {4, {{1, "four"}, {2, "more"}, {3, "and more"}}},
                {5, {{1, "last"}}}});
  // Page numbers, no card on a sheet of its own, five lines a sheet: rows
  // and cards both start new sheets.
  write_bytes(deck.dir / "NOVASYS.DEF", sjis_lines({"A:\\", "A", "\\", "None", "Page Off", "Yes",
                                                    " 5 ", " 5 ", " 4 ", "\\"}));
  const ProgramResult r = deck.run("print 1 5 --printer cli.prn");
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_FALSE(fs::exists(deck.dir / page_name(3))) << "a missing page is no file";
  run_program(deck.dir.path(), "311{RET}5{RET}Y");
  const std::string by_menu = read_bytes(deck.dir / "PRINTER.PRN");
  EXPECT_NE(by_menu.find("\x0C"), std::string::npos);
  EXPECT_EQ(read_bytes(deck.dir / "cli.prn"), by_menu);
}

TEST(PrintCommand, ChosenRowsRangesAndPrinterFailures) {
  Deck deck(2, {{1, {{1, "one"}, {2, "two"}, {3, "three"}}}});
  const ProgramResult rows = deck.run("print 1 1 --rows 1,3 --printer out.prn");
  ASSERT_EQ(rows.exit_code, 0) << rows.err;
  EXPECT_EQ(read_bytes(deck.dir / "out.prn"),
            "Page = 1 \r\n" + sjis_lines({"Name            ：one", "                ：three"}) +
                std::string(79, '-') + "\r\n\x0C");
  const struct {
    const char* args;
    int exit_code;
  } cases[] = {
      {"print 1 3 --printer x.prn", 2},  // above the highest page
      {"print 0 1 --printer x.prn", 2},
      {"print 1 1 --rows 21 --printer x.prn", 2},
      {"print 1", 2},
      {"print 1 1 --printer-command false", 1},
      {"print 1 1 --printer nodir/x.prn", 1},
      {"print 2 1 --printer x.prn", 2},  // a reversed range, refused as --rows 3-1 is
  };
  for (const auto& c : cases) {
    const ProgramResult r = deck.run(c.args);
    EXPECT_EQ(r.exit_code, c.exit_code) << c.args << "\n" << r.err;
    if (c.exit_code != 0) {
      EXPECT_FALSE(r.err.empty()) << c.args;
    }
  }
  EXPECT_FALSE(fs::exists(deck.dir / "x.prn"));
  EXPECT_FALSE(fs::exists(deck.dir / page_name(2)));
}

}  // namespace
}  // namespace kartello::testing
