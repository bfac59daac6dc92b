#pragma once
// The screens that receive every failure, the exit screen, and the STOP key
// screens.

#include "shell/app.h"

namespace kartello {

// Damaged-settings screen (failures during start-up).
Screen ERR_1(App& app);
// General error screen (every later failure); resumes at the main menu.
Screen ERR_2(App& app);
// Exit screen: a message, one key, the end of the program.
Screen DOS_R(App& app);

// STOP key screen of the menus; throws ScreenJump to the main menu or ends.
void STOP_1(App& app);
// Buzzer pattern: twelve times on and off, then returns.
void STOP_2(App& app);

}  // namespace kartello
