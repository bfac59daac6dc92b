#pragma once
// Commands run through the shell from tests: what they print and how they end.

#include <string>
#include <string_view>

namespace kartello::testing {

struct CommandRun {
  int exit_code = -1;  // -1 when the command could not start or did not exit
  std::string output;  // its standard output (and what it redirects there)
};

// Runs `command` with /bin/sh and reads its standard output to the end.
CommandRun run_command(const std::string& command);

// `text` quoted for the shell as one word.
std::string shell_quoted(std::string_view text);

}  // namespace kartello::testing
