#pragma once
// The whole program: the table from each screen's name to its function, and
// the runner over it. This is the top layer: it alone knows every screen.

#include <optional>

#include "shell/app.h"
#include "shell/runner.h"

namespace kartello {

// The function of `screen`.
ScreenFunction screen_function(Screen screen);

// Enters `screen` and returns the screen it leads to.
inline Screen enter(Screen screen, App& app) { return screen_function(screen)(app); }

// Runs the program until it ends by itself, a key script is used up, or the
// screen is gone.
// Exceptions other than the program's own (an internal fault) propagate.
// `random_seed` fixes the idle screen's random places (for tests);
// `scan_engine` says how the search reads the page files; `start_failure` as
// run_screens has it.
RunEnd run_program(Console& con, DosFiles& files, Printer& printer,
                   std::optional<unsigned> random_seed = std::nullopt,
                   ReadEngine scan_engine = ReadEngine::Automatic,
                   StartFailure* start_failure = nullptr);

}  // namespace kartello
