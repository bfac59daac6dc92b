#include "shell/subcommands.h"

namespace kartello {

void add_subcommands([[maybe_unused]] CLI::App& app, [[maybe_unused]] SubcommandAction& chosen) {
  // One call per file of subcommands.
}

}  // namespace kartello
