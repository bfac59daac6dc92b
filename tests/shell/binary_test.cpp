// The kartello program as a user starts it: flags, dumps and exit codes.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <utility>

#include "store/page_format.h"
#include "support/program.h"
#include "support/shell_command.h"

namespace kartello::testing {
namespace {

// The exit code, and standard output and standard error together.
using Result = CommandRun;

// Runs the program in `dir` with `args` (already quoted for the shell, and
// free to redirect standard output), with no display and standard input not a
// terminal.
// Standard input is /dev/null unless `args` redirects it.
Result kartello(const TempDir& dir, const std::string& args) {
  // The shell obeys the last redirection of standard input, so adding /dev/null after the caller's
  // own "<" would override it.
  const bool own_input = args.find('<') != std::string::npos;
  // The 2>&1 belongs to the braces, not to the program's own command: when `args` sends standard
  // output to /dev/full, standard error still reaches the captured output. The directory stands in
  // single quotes, so its path must not hold one.
  const std::string command = "cd '" + dir.str() + "' && { env -u DISPLAY -u WAYLAND_DISPLAY '" +
                              std::string(KARTELLO_BINARY) + "' " + args +
                              (own_input ? "" : " </dev/null") + "; } 2>&1";
  return run_command(command);
}

TEST(Binary, HeadlessRunWritesItsDumps) {
  TempDir dir;
  // The directory starts empty, and the one key 1 is enough to leave a settings file with the
  // reset values, as the last check shows. The "-" sends the screen text to standard output, where
  // its first line can be compared.
  const Result r = kartello(dir, "--headless --keys 1 --dump-text - --screenshot shot.png");
  EXPECT_EQ(r.exit_code, 0) << r.output;
  EXPECT_EQ(r.output.substr(0, r.output.find('\n')),
            "□□□Kartello□□□    Version 4.00  Kartello for Linux");
  const std::string png = read_bytes(dir / "shot.png");
  // The size is asserted first because substr throws when it starts past the end. A PNG file opens
  // with an eight-byte signature whose bytes 1 to 3 spell "PNG".
  ASSERT_GT(png.size(), 8u);
  EXPECT_EQ(png.substr(1, 3), "PNG");
  EXPECT_EQ(read_bytes(dir / "NOVASYS.DEF"), reset_settings_bytes());
}

TEST(Binary, KeyScriptFromAFileAndTheProgramsOwnEnd) {
  TempDir dir;
  prepare_workdir(dir.path());
  // The line ends and the tab between the keys must not keep the card from being opened and saved.
  // The final 9 ends the program itself, and the screen dump has to be written on that way out
  // too.
  write_bytes(dir / "keys.txt", "1\n1\t{ESC}\n9");
  const Result r = kartello(dir, "--headless --keys-file keys.txt --dump-text screen.txt");
  EXPECT_EQ(r.exit_code, 0) << r.output;
  EXPECT_TRUE(fs::exists(dir / "screen.txt"));
  EXPECT_EQ(read_bytes(dir / "00000001.B98").size(), 44u);
  write_bytes(dir / "card.txt", "11");
  // The "<" in these arguments makes the helper leave standard input alone, so the script really
  // arrives through "-".
  const Result piped = kartello(dir, "--headless --keys-file - --dump-text - < card.txt");
  EXPECT_EQ(piped.exit_code, 0) << piped.output;
  EXPECT_NE(piped.output.find("PAGE = 1"), std::string::npos) << "the same script, from a pipe";
}

// A command line that cannot be accepted is held to exit code 2 exactly; a bad key script or a
// missing display only has to give some code other than 0. Each message must also name what was
// wrong, so that the code alone is not all the user gets.
TEST(Binary, MistakesGiveAMessageAndAFailingExitCode) {
  TempDir dir;
  const Result bad_key = kartello(dir, "--headless --keys '{NOPE}'");
  EXPECT_NE(bad_key.exit_code, 0);
  EXPECT_NE(bad_key.output.find("NOPE"), std::string::npos) << bad_key.output;
  const Result bad_flag = kartello(dir, "--frobnicate");
  EXPECT_EQ(bad_flag.exit_code, 2);
  EXPECT_NE(bad_flag.output.find("--frobnicate"), std::string::npos) << bad_flag.output;
  EXPECT_NE(bad_flag.output.find("Usage:"), std::string::npos) << bad_flag.output;
  const Result no_script = kartello(dir, "--headless");
  EXPECT_EQ(no_script.exit_code, 2);
  EXPECT_NE(no_script.output.find("--keys"), std::string::npos) << no_script.output;
  const Result big_scale = kartello(dir, "--window --scale 40");
  EXPECT_EQ(big_scale.exit_code, 2);
  EXPECT_NE(big_scale.output.find("--scale"), std::string::npos) << big_scale.output;
  // A directory exists under the given name but cannot be read as a file. It must be reported, not
  // taken for an empty script.
  fs::create_directory(dir / "scripts");
  const Result script_dir = kartello(dir, "--headless --keys-file scripts");
  EXPECT_NE(script_dir.exit_code, 0);
  EXPECT_NE(script_dir.output.find("cannot read the key script scripts"), std::string::npos)
      << script_dir.output;
  // The helper unsets DISPLAY and WAYLAND_DISPLAY, so a plain start finds no screen, and the
  // message has to point to --headless.
  const Result no_screen = kartello(dir, "");
  EXPECT_NE(no_screen.exit_code, 0);
  EXPECT_NE(no_screen.output.find("--headless"), std::string::npos) << no_screen.output;
  // All the runs above share this directory, so the check covers each of them and not just the
  // last.
  EXPECT_FALSE(fs::exists(dir / "NOVASYS.DEF")) << "nothing runs without a screen";
}

TEST(Binary, VersionAndHelp) {
  TempDir dir;
  const Result version = kartello(dir, "--version");
  EXPECT_EQ(version.exit_code, 0);
  // The captured text includes standard error, so equality also proves that nothing was said
  // there.
  EXPECT_EQ(version.output, "Kartello Version 4.00\n");
  const Result help = kartello(dir, "--help");
  EXPECT_EQ(help.exit_code, 0);
  EXPECT_NE(help.output.find("KEMO_DAT.DEF"), std::string::npos) << help.output;
  EXPECT_TRUE(entries_of(dir.path()).empty()) << "neither writes a file";
}

// Every dump reports a failed write: a full device, a full pipe, a missing
// directory. Nothing may pass for success.
TEST(Binary, DumpsThatCannotBeWrittenFail) {
  TempDir dir;
  prepare_workdir(dir.path());
  // /dev/full can be opened but refuses every write, so a program that checks only the opening
  // would pass for successful; the paths under no/such/dir already fail at the opening. The second
  // entry sends standard output itself to the full device, which leaves standard error as the only
  // way for the message to arrive.
  const char* const runs[] = {
      "--headless --keys 1 --dump-text /dev/full",
      "--headless --keys 1 --dump-text - >/dev/full",
      "--headless --keys 1 --screenshot /dev/full",
      "--headless --keys 1 --dump-text no/such/dir/screen.txt",
      "--headless --keys 1 --screenshot no/such/dir/shot.png",
      "--headless --keys 1 --sound-log no/such/dir/sound.log",
  };
  for (const char* args : runs) {
    const Result r = kartello(dir, args);
    EXPECT_NE(r.exit_code, 0) << args;
    EXPECT_NE(r.output.find("cannot write"), std::string::npos) << args << ": " << r.output;
  }
  // Removing a half-written file after a failure is reasonable for a regular file, but a run as
  // root could delete the device node that way.
  EXPECT_TRUE(fs::exists("/dev/full")) << "the failed screenshot leaves the device alone";
}

// A headless run records its beeps as the screens do: a refused jump beeps.
TEST(Binary, AHeadlessRunKeepsItsSoundLog) {
  TempDir dir;
  prepare_workdir(dir.path());
  // The keys 11 open the card screen, and J0 asks for page 0, below the first page, 1.
  const Result r = kartello(dir, "--headless --keys '11J0{RET}' --sound-log sound.log");
  EXPECT_EQ(r.exit_code, 0) << r.output;
  // A missing log is treated as empty text, so the test fails at the expectation below instead of
  // while reading the file.
  const std::string log = fs::exists(dir / "sound.log") ? read_bytes(dir / "sound.log") : "";
  EXPECT_NE(log.find(" beep\n"), std::string::npos) << log;
}

// Settings that name a drive this run does not map show the damaged-settings
// screen, as the PC-98 did for a missing drive; what went wrong is said on
// standard error once the screen is gone, so that the user can map it rather
// than reset the settings. A first run, whose settings file is only empty,
// says nothing.
TEST(Binary, AStartOnAnUnmappedDriveSaysWhy) {
  TempDir dir;
  write_bytes(dir / "NOVASYS.DEF", sjis_lines({"B:\\CARDS\\", "B", "\\CARDS", "None", "Page on",
                                               "Yes", " 56 ", " 5 ", " 4 ", "\\"}));
  // No dump is asked for, so the captured output holds nothing but messages. The exit code stays 0
  // although the drive is missing: the screen was shown and the key script ran.
  const Result unmapped = kartello(dir, "--headless --keys 3");
  EXPECT_EQ(unmapped.exit_code, 0) << unmapped.output;
  EXPECT_NE(unmapped.output.find("drive B: is not mapped"), std::string::npos) << unmapped.output;
  EXPECT_NE(unmapped.output.find("--drive X=DIR"), std::string::npos) << unmapped.output;

  TempDir fresh;
  const Result first_run = kartello(fresh, "--headless --keys 3");
  EXPECT_EQ(first_run.exit_code, 0) << first_run.output;
  // An empty output rules out the drive message and any other warning on a first start.
  EXPECT_EQ(first_run.output, "");
}

TEST(Binary, ExportAndImportFindTheDeckOfTheSettings) {
  TempDir dir;
  prepare_workdir(dir.path(), 2, 1);
  // Three rows cover a full-width word, an empty row and a comma. In the CSV line for page 2 they
  // become the word, nothing between two commas, and "x,y" in quotes so that its comma does not
  // split it.
  write_bytes(dir / "00000002.B98", sjis_lines({"カード", "", "x,y"}));
  const Result csv = kartello(dir, "export");
  EXPECT_EQ(csv.exit_code, 0) << csv.output;
  EXPECT_NE(csv.output.find("\r\n2,カード,,\"x,y\","), std::string::npos) << csv.output;
  const Result json = kartello(dir, "export --format json -o deck.json");
  EXPECT_EQ(json.exit_code, 0) << json.output;
  EXPECT_NE(read_bytes(dir / "deck.json").find("\"rows\":[\"カード\""), std::string::npos);

  TempDir other;
  // The target directory has no settings file, so --data alone names the deck.
  const Result in = kartello(dir, "import deck.json --data '" + other.str() + "'");
  EXPECT_EQ(in.exit_code, 0) << in.output;
  // The page above was written by hand with three lines, which need not be the form the program
  // saves. Parsing it and formatting it again gives the bytes to expect.
  EXPECT_EQ(read_bytes(other / "00000002.B98"),
            page_bytes(parse_page(read_bytes(dir / "00000002.B98"))))
      << "the page, saved as the program saves it";
  // Without --append or --replace, a page that already holds a card stops the import. This is a
  // failure of the work, code 1, not a mistake in the command line, code 2.
  const Result again = kartello(dir, "import deck.json --data '" + other.str() + "'");
  EXPECT_EQ(again.exit_code, 1);
  EXPECT_NE(again.output.find("page 2 of the deck holds a card"), std::string::npos)
      << again.output;

  TempDir empty;
  const Result no_settings = kartello(empty, "export");
  EXPECT_EQ(no_settings.exit_code, 1);
  EXPECT_NE(no_settings.output.find("NOVASYS.DEF"), std::string::npos) << no_settings.output;
  EXPECT_NE(no_settings.output.find("--data"), std::string::npos) << no_settings.output;
  EXPECT_TRUE(entries_of(empty.path()).empty()) << "exporting creates nothing";
}

TEST(Binary, SubcommandsListTheirOptionsAndRefuseMistakes) {
  TempDir dir;
  struct Case {
    const char* args;
    int exit_code;
    std::vector<const char*> shown;
  };
  // The help requests end with 0 and the refused command lines with 2. No a.csv is created here,
  // so code 2 in its row shows that the clash of the two flags is what gets reported, not the
  // missing file.
  const Case cases[] = {
      {"export --help", 0, {"--format", "--output", "--all", "--data"}},
      {"import --help",
       0,
       {"FILE", "--append", "--replace", "--captions", "--long-rows", "--data"}},
      {"--help", 0, {"export", "import"}},
      {"export --frobnicate", 2, {"--frobnicate", "Usage: kartello export"}},
      {"export --format xml", 2, {"--format", "xml"}},
      {"import", 2, {"FILE"}},
      {"import a.csv --append --replace", 2, {"excludes"}},
      {"frobnicate", 2, {"frobnicate"}},
  };
  for (const Case& c : cases) {
    const Result r = kartello(dir, c.args);
    EXPECT_EQ(r.exit_code, c.exit_code) << c.args << ": " << r.output;
    for (const char* part : c.shown) {
      EXPECT_NE(r.output.find(part), std::string::npos) << c.args << " lacks " << part;
    }
  }
}

TEST(Binary, EveryHelpLineFitsEightyColumnsAndNamesNoTypes) {
  TempDir dir;
  // Each name ends in a space because "--help" is joined straight onto it; the empty one asks for
  // the help of the program itself.
  for (const char* command : {"", "export ", "import ", "picture ", "picture import ",
                              "picture export ", "search ", "show ", "list ", "print "}) {
    const Result r = kartello(dir, std::string(command) + "--help");
    if (r.exit_code != 0) continue;  // a subcommand this build does not have
    std::istringstream lines(r.output);
    for (std::string line; std::getline(lines, line);) {
      // Columns, not bytes: a UTF-8 character takes one.
      const auto columns =
          std::count_if(line.begin(), line.end(), [](char c) { return (c & 0xC0) != 0x80; });
      // Bytes of the form 10xxxxxx continue a UTF-8 character and are left out of the count: "é"
      // is C3 A9, and A9 & C0 gives 80, so it counts once.
      EXPECT_LE(columns, 80) << command << "--help: " << line;
      // An operand is named by what it is (FILE, NAME), never by a type.
      EXPECT_EQ(line.find(" TEXT "), std::string::npos) << command << "--help: " << line;
      // This catches an option whose placeholder is printed twice.
      EXPECT_EQ(line.find(" OUT OUT"), std::string::npos) << command << "--help: " << line;
    }
  }
}

TEST(Binary, ImportReadsStandardInputAndBoundsEndlessInput) {
  TempDir dir;
  TempDir deck;
  write_bytes(dir / "a.csv", "page,row 1\r\n3,piped\r\n");
  // The leading space lets this be added directly to each command below.
  const std::string data = " --data '" + deck.str() + "'";
  const Result piped = kartello(dir, "import - --quiet" + data + " < a.csv");
  EXPECT_EQ(piped.exit_code, 0) << piped.output;
  EXPECT_EQ(piped.output, "") << "--quiet";
  // Row 1 of the card is at index 1 of the parsed page.
  EXPECT_EQ(parse_page(read_bytes(deck / "00000003.B98"))[1], "piped");
  // The listing is taken after the good import, so the comparison at the end shows that the
  // refused ones added and removed no file.
  const auto before = entries_of(deck.path());
  // /dev/zero gives neither a line end nor an end of file, so without a limit the first line would
  // grow until memory ran out. The second command has its "<" before --data; the shell takes the
  // redirection out and still passes on what follows.
  for (const auto& [endless, named] : {std::pair{"import /dev/zero", "/dev/zero"},
                                       std::pair{"import - < /dev/zero", "standard input"}}) {
    const Result r = kartello(dir, endless + data);
    EXPECT_EQ(r.exit_code, 1) << endless;
    EXPECT_NE(r.output.find(std::string(named) + ", line 1: the line is longer than 3 MiB"),
              std::string::npos)
        << endless << ": " << r.output;
  }
  // JSON is not read line by line, so what stops this run is a parse error and not the limit on a
  // line.
  const Result json = kartello(dir, "import /dev/zero --format json" + data);
  EXPECT_EQ(json.exit_code, 1);
  EXPECT_NE(json.output.find("/dev/zero, /: parse error"), std::string::npos) << json.output;
  EXPECT_EQ(entries_of(deck.path()), before);
}

TEST(Binary, AMessageQuotingAFileReachesATerminalOnlyAsCaretNotation) {
  TempDir dir;
  TempDir deck;
  // A header cell that would set the terminal's title and clear it.
  const std::string cell = "\x1b]0;title\x07\x1b[2J";
  // The third header cell is not a column the import accepts, so the error message quotes it.
  write_bytes(dir / "a.csv", "page,row 1," + cell + "\r\n1,x,y\r\n");
  const std::string args = "import a.csv --data '" + deck.str() + "'";
  // The script command runs the program on a pseudo-terminal, which the helper's captured output
  // is not; -e passes on the program's exit code and /dev/null discards the recording.
  const CommandRun on_terminal = run_command("cd '" + dir.str() + "' && script -qec \"'" +
                                             KARTELLO_BINARY + "' " + args + "\" /dev/null");
  EXPECT_EQ(on_terminal.exit_code, 1) << on_terminal.output;
  // Caret notation adds 0x40 to a control byte: ESC, 0x1B, becomes 0x5B, shown as "^[", and BEL,
  // 0x07, becomes 0x47, shown as "^G". The printable rest of the cell stays as it was.
  EXPECT_NE(on_terminal.output.find("^[]0;title^G^[[2J"), std::string::npos) << on_terminal.output;
  EXPECT_EQ(on_terminal.output.find('\x1b'), std::string::npos) << on_terminal.output;
  // Into a pipe or a file, the message quotes the file as it is.
  const Result piped = kartello(dir, args);
  EXPECT_EQ(piped.exit_code, 1);
  EXPECT_NE(piped.output.find(cell), std::string::npos) << piped.output;
}

}  // namespace
}  // namespace kartello::testing
