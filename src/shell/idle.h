#pragma once
// The idle screen that replaces a main menu left alone.

#include "shell/app.h"

namespace kartello {

// Never returns normally: any key throws Restart.
Screen MON_DEF(App& app);

}  // namespace kartello
