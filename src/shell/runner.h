#pragma once
// The one runner loop: enters screens from start-up on, sends failures to the
// screen the error route names, follows trap jumps, restarts the program
// after the idle screen, and returns when the program ends.

#include <optional>

#include "platform/console.h"
#include "platform/dos_files.h"
#include "platform/printer.h"

namespace kartello {

// ScreenLost: the screen went away (a hangup, a lost display) and what was
// being edited could not be saved.
enum class RunEnd { ProgramEnd, ScriptEnded, ScreenLost };

// Runs the program until it ends by itself, a key script is used up, or the
// screen is gone.
// Exceptions other than the program's own (an internal fault) propagate.
// `random_seed` fixes the idle screen's random places (for tests).
RunEnd run_program(Console& con, DosFiles& files, Printer& printer,
                   std::optional<unsigned> random_seed = std::nullopt);

}  // namespace kartello
