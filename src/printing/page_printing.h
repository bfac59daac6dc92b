#pragma once
// Page printing: the choice of rows, the page range and the print run, which
// sends every line to the printer and, scrolling, to the screen.

#include "shell/app.h"

namespace kartello {

// Chosen-rows printing: the rows to print are marked on the row-selection
// screen, which goes on to the page range.
Screen PR_OUT2(App& app);
// The page range and its confirmation.
Screen PR_OUT(App& app);
// Prints pages SP to EP; ends at the main menu after the closing message.
Screen PR_START(App& app);

}  // namespace kartello
