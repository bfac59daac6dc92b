// The command line of the program.

#include "shell/command_line.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace kartello {
namespace {

TEST(CommandLine, OptionsAndTheirValues) {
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
  EXPECT_EQ(none.scale, 2);
  const CommandLine relative = parse_command_line({"--drive", "C=pics/../pictures"});
  EXPECT_EQ(relative.drives.at('C'),
            (std::filesystem::current_path() / "pictures").lexically_normal().string());
}

TEST(CommandLine, MistakesAreRefusedWithAMessage) {
  const std::vector<std::vector<std::string>> wrong = {
      {"--window", "--headless"},
      {"--drive", "B"},
      {"--drive", "1=/x"},
      {"--drive", "AB=/x"},
      {"--keys"},
      {"--keys", "a", "--keys-file", "f"},
      {"--printer", "a", "--printer-command", "b"},
      {"--scale", "0"},
      {"--scale", "x"},
      {"--frobnicate"},
  };
  for (const auto& args : wrong) {
    EXPECT_THROW(parse_command_line(args), CommandLineError) << args[0];
  }
}

}  // namespace
}  // namespace kartello
