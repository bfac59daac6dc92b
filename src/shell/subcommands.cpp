#include "shell/subcommands.h"

namespace kartello {

// One call per file of subcommands.
void add_subcommands(CLI::App& app, SubcommandAction& chosen) {
  add_deck_commands(app, chosen);
  add_picture_command(app, chosen);
}

}  // namespace kartello
