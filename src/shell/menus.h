#pragma once
// Start-up, the main menu and the data menu.

#include "shell/app.h"

namespace kartello {

Screen START(App& app);
Screen MENU(App& app);
Screen DATA_IN(App& app);

}  // namespace kartello
