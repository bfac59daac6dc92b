#pragma once
// The one runner loop: enters screens from start-up on, sends failures to the
// screen the error route names, follows trap jumps, restarts the program
// after the idle screen, and returns when the program ends.

#include <optional>
#include <string>

#include "platform/batch_reader.h"
#include "platform/console.h"
#include "platform/dos_files.h"
#include "platform/printer.h"
#include "shell/app.h"

namespace kartello {

// ScreenLost: the screen went away (a hangup, a lost display) and what was
// being edited could not be saved.
enum class RunEnd { ProgramEnd, ScriptEnded, ScreenLost };

// The failure the damaged-settings screen was shown for at start-up, when it
// lay beyond the settings file itself (a drive not mapped, a missing data
// directory): the screen says only that the settings are damaged or not
// found, so the cause is told once the screen is gone.
struct StartFailure {
  int code = 0;  // 0: none
  std::string what;
};

// The function of each screen. The runner is given the program's table
// (shell/program.h), which lies in the layer above it.
using ScreenTable = ScreenFunction (*)(Screen);

// Runs the screens of `screens` from START until the program ends by itself,
// a key script is used up, or the screen is gone.
// Exceptions other than the program's own (an internal fault) propagate.
// `random_seed` fixes the idle screen's random places (for tests);
// `scan_engine` says how the search reads the page files; `start_failure`,
// when given, receives the last StartFailure of the run.
RunEnd run_screens(Console& con, DosFiles& files, Printer& printer, ScreenTable screens,
                   std::optional<unsigned> random_seed = std::nullopt,
                   ReadEngine scan_engine = ReadEngine::Automatic,
                   StartFailure* start_failure = nullptr);

}  // namespace kartello
