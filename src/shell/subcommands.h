#pragma once
// The subcommands of the kartello program. Each lives in a file of its own
// and adds itself to the command line with one function declared here and
// called from add_subcommands (subcommands.cpp):
//
//   void add_frob_command(CLI::App& app, SubcommandAction& chosen) {
//     CLI::App* frob = app.add_subcommand("frob", "what it does");
//     auto options = std::make_shared<FrobOptions>();
//     frob->add_option("--level", options->level, "...");
//     frob->callback([&chosen, options] {
//       chosen = [options](const CommandLine& line) { return run_frob(*options, line); };
//     });
//   }
//
// The callback runs only when the subcommand was given and parsed; the action
// runs after the whole command line was checked. Throw CLI::ValidationError
// from an option check for a bad value: it exits 2 with the subcommand's help.

#include <CLI/CLI.hpp>

#include "shell/command_line.h"

namespace kartello {

// Adds every subcommand to `app`; the one given on the command line sets
// `chosen`.
void add_subcommands(CLI::App& app, SubcommandAction& chosen);

// kartello export, kartello import (deck_commands.cpp).
void add_deck_commands(CLI::App& app, SubcommandAction& chosen);

// kartello picture import / export (pictures/picture_tool.cpp).
void add_picture_command(CLI::App& app, SubcommandAction& chosen);

}  // namespace kartello
