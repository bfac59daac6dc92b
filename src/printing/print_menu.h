#pragma once
// The print menu over the main menu, and the two printer settings dialogs.

#include "shell/app.h"

namespace kartello {

// The print menu: page printing, chosen-rows printing, the settings, the
// reset, or back to the main menu.
Screen OP(App& app);
// Lines per sheet, page numbers and page feeds; saved on confirmation.
Screen PR_SET(App& app);
// The printer settings back to their first values; saved on confirmation.
Screen PR_C(App& app);

}  // namespace kartello
