#pragma once
// The command line of the kartello program: the options of the interactive
// program and the subcommands (export, import, ...) that run instead of it.

#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/batch_reader.h"
#include "platform/dos_files.h"
#include "platform/printer.h"

namespace kartello {

enum class BackendChoice { Automatic, Window, Terminal, Headless };

struct CommandLine;

// The work of a subcommand, run with the whole parsed command line (for the
// drive map and the other global options); returns the exit code.
using SubcommandAction = std::function<int(const CommandLine&)>;

// The window draws each dot of the 640x400 picture as scale x scale pixels.
inline constexpr int kMinScale = 1;
inline constexpr int kMaxScale = 16;

struct CommandLine {
  BackendChoice backend = BackendChoice::Automatic;
  DriveMap drives;  // drive A is added by the file services when missing
  PrinterSink printer;
  std::optional<std::string> keys;       // a key script given inline
  std::optional<std::string> keys_file;  // a key script read from a file
  std::optional<std::string> dump_text;  // "-" is standard output
  std::optional<std::string> screenshot;
  std::optional<std::string> sound_log;  // beeps and buzzer switchings, one a line
  int scale = 0;                         // 0: the largest that fits the screen
  bool ambiguous_wide = false;           // the terminal draws ambiguous-width characters wide
  std::optional<std::string> help;       // the help text asked for: print it and end
  bool version = false;
  // How the search scan reads page files (for measuring one against the
  // other; not in the help).
  ReadEngine scan_engine = ReadEngine::Automatic;
  SubcommandAction subcommand;  // set when a subcommand runs instead of the program
};

// A mistake on the command line; `usage()` is the help of the (sub)command
// in which it was made.
struct CommandLineError : std::runtime_error {
  CommandLineError(const std::string& message, std::string usage_text)
      : std::runtime_error(message), usage(std::move(usage_text)) {}
  std::string usage;
};

// Throws CommandLineError with a message for the user.
CommandLine parse_command_line(const std::vector<std::string>& args);

}  // namespace kartello
