#pragma once
// kartello export and kartello import: a deck out to CSV or JSON and back.
// The options are plain values; the command line (command_line.cpp) fills
// them and calls the run functions.

#include <optional>
#include <string>

#include "shell/command_line.h"
#include "shell/deck_location.h"

namespace kartello {

struct ExportCommand {
  DeckChoice deck;
  std::string format;  // "csv", "json" or "" (from the output's name)
  std::string output = "-";
  std::string encoding = "utf-8";
  bool all = false;
  bool skip_damaged = false;
  bool quiet = false;
};

struct ImportCommand {
  DeckChoice deck;
  std::string file;
  std::string format;
  bool append = false;
  bool replace = false;
  std::string encoding = "utf-8";
  bool captions = false;
  bool long_rows = false;
  bool wait = false;  // --wait: for another writer of the deck to end
  bool by_position = false;
  bool dry_run = false;
  bool quiet = false;
};

// Each returns the exit code; a fault the user must mend is thrown as
// std::runtime_error with a message for the user.
int run_export(const ExportCommand& command, const CommandLine& line);
int run_import(const ImportCommand& command, const CommandLine& line);

}  // namespace kartello
