// The command line of the program.

#include "shell/command_line.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace kartello {
namespace {

TEST(CommandLine, OptionsAndTheirValues) {
  // Each value is one argument of its own, so "lp -d office" keeps its spaces and "-" is a value
  // although it starts with a dash. The lower-case "b" of the drive is stored under 'B', the key
  // looked up below.
  const CommandLine line = parse_command_line(
      {"--headless", "--drive", "b=/data/cards", "--printer-command", "lp -d office", "--keys",
       "11{ESC}", "--dump-text", "-", "--screenshot", "out.png", "--scale", "3"});
  EXPECT_EQ(line.backend, BackendChoice::Headless);
  EXPECT_EQ(line.drives.at('B'), "/data/cards");
  EXPECT_EQ(line.printer.kind, PrinterSink::Kind::Command);
  EXPECT_EQ(line.printer.target, "lp -d office");
  EXPECT_EQ(line.keys, "11{ESC}");
  EXPECT_EQ(line.dump_text, "-");
  EXPECT_EQ(line.screenshot, "out.png");
  EXPECT_EQ(line.scale, 3);
}

TEST(CommandLine, DefaultsAndRelativeDrives) {
  const CommandLine none = parse_command_line({});
  EXPECT_EQ(none.backend, BackendChoice::Automatic);
  EXPECT_EQ(none.printer.kind, PrinterSink::Kind::File);
  EXPECT_EQ(none.printer.target, "PRINTER.PRN");
  EXPECT_EQ(none.scale, 0);  // the window picks the largest that fits
  // A relative folder is resolved against the working directory and its ".." folded away: run from
  // /work, "pics/../pictures" becomes /work/pictures.
  const CommandLine relative = parse_command_line({"--drive", "C=pics/../pictures"});
  EXPECT_EQ(relative.drives.at('C'),
            (std::filesystem::current_path() / "pictures").lexically_normal().string());
}

TEST(CommandLine, DrivesRepeatAndTheLastPrinterWins) {
  // An option's value may follow as the next argument or after "=". The keys are given because
  // --headless without any is refused.
  const CommandLine line = parse_command_line(
      {"--drive", "B=/b", "--drive=c=/c", "--printer", "out.prn", "--keys", "1", "--headless"});
  EXPECT_EQ(line.drives.at('B'), "/b");
  EXPECT_EQ(line.drives.at('C'), "/c");
  // Letters are compared without regard to case, so B and b are one drive. Repeating it passes
  // only with the same folder; /x and then /y is an error, as the table of mistakes below shows.
  EXPECT_EQ(parse_command_line({"--drive", "B=/b", "--drive", "b=/b"}).drives.at('B'), "/b")
      << "the same mapping twice is one";
  EXPECT_EQ(line.printer.kind, PrinterSink::Kind::File);
  EXPECT_EQ(line.printer.target, "out.prn");
  EXPECT_FALSE(line.subcommand);

  const CommandLine pdf = parse_command_line({"--printer-pdf", "sheets.pdf"});
  EXPECT_EQ(pdf.printer.kind, PrinterSink::Kind::Pdf);
  EXPECT_EQ(pdf.printer.target, "sheets.pdf");
}

TEST(CommandLine, MistakesAreRefusedWithAMessage) {
  struct Case {
    std::vector<std::string> args;
    const char* message;  // a part of the message that tells what is wrong
  };
  // An explicit --scale 0 is refused although 0 is what the field holds when the option is absent.
  // Options that exclude each other are refused whichever kind of printer or key source comes
  // first.
  const Case wrong[] = {
      {{"--window", "--headless"}, "excludes"},
      {{"--drive", "B"}, "drive letter"},
      {{"--drive", "1=/x"}, "drive letter"},
      {{"--drive", "AB=/x"}, "drive letter"},
      {{"--drive", "B=/x", "--drive", "b=/y"}, "drive B: is mapped twice"},
      {{"--keys"}, "--keys"},
      {{"--keys", "a", "--keys-file", "f"}, "excludes"},
      {{"--printer", "a", "--printer-command", "b"}, "excludes"},
      {{"--printer-pdf", "a.pdf", "--printer", "b"}, "excludes"},
      {{"--printer-command", "lp", "--printer-pdf", "a.pdf"}, "excludes"},
      {{"--scale", "0"}, "--scale"},
      {{"--scale", "17"}, "--scale"},
      {{"--scale", "x"}, "--scale"},
      {{"--frobnicate"}, "--frobnicate"},
      {{"stray"}, "stray"},
      {{"--headless"}, "--keys"},
  };
  // Each row needs at least one argument, since args[0] names the row in the failure messages.
  for (const Case& c : wrong) {
    try {
      parse_command_line(c.args);
      // Reached only when the parse did not throw; the failure is recorded and the loop goes on to
      // the remaining rows.
      ADD_FAILURE() << "accepted: " << c.args[0];
    } catch (const CommandLineError& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos)
          << c.args[0] << ": " << e.what();
      // rfind with position 0 can match only at the very start, so 0 means the usage begins with
      // this text.
      EXPECT_EQ(e.usage.rfind("Usage: kartello", 0), 0u) << "the usage follows: " << e.usage;
    }
  }
}

TEST(CommandLine, HelpNamesTheFilesAndTheOptions) {
  const CommandLine line = parse_command_line({"--help"});
  // Help comes back as a result, not as an error. The check must be fatal because the loop
  // dereferences the optional.
  ASSERT_TRUE(line.help);
  for (const char* part :
       {"KEMO_DAT.DEF", "NOVASYS.DEF", "--window", "--terminal", "--headless", "--drive",
        "--printer", "--printer-command", "--printer-pdf", "--keys", "--keys-file", "--dump-text",
        "--screenshot", "--sound-log", "--scale", "--version"}) {
    EXPECT_NE(line.help->find(part), std::string::npos) << part;
  }
  // The loop proves only that names are present, so a name that must be absent needs its own
  // check.
  EXPECT_EQ(line.help->find("KEMO_DIR.DEF"), std::string::npos);
  EXPECT_TRUE(parse_command_line({"--version"}).version);
}

}  // namespace
}  // namespace kartello
