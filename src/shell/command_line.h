#pragma once
// The command line of the kartello program.

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/dos_files.h"
#include "platform/printer.h"

namespace kartello {

enum class BackendChoice { Automatic, Window, Terminal, Headless };

struct CommandLine {
  BackendChoice backend = BackendChoice::Automatic;
  DriveMap drives;  // drive A is added by the file services when missing
  PrinterSink printer;
  std::optional<std::string> keys;       // a key script given inline
  std::optional<std::string> keys_file;  // a key script read from a file
  std::optional<std::string> dump_text;  // "-" is standard output
  std::optional<std::string> screenshot;
  std::optional<std::string> sound_log;  // beeps and buzzer switchings, one a line
  int scale = 2;
  bool help = false;
};

struct CommandLineError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Throws CommandLineError with a message for the user.
CommandLine parse_command_line(const std::vector<std::string>& args);

extern const char* const kUsage;

}  // namespace kartello
