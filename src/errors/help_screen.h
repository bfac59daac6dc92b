#pragma once
// The help screen of the card screen, shown by the HELP key.

#include "shell/app.h"

namespace kartello {

// The HELP handler: saves the card, shows the card screen's commands with a
// frame whose colour moves on every 30 polls, and on any key throws
// ScreenJump to the page load, which shows the card again from its file.
void HELP_1(App& app);

}  // namespace kartello
