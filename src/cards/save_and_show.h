#pragma once
// The step that ends a change made to the card on screen outside its rows
// (its link, its picture command): the card is written and shown again.

#include "shell/app.h"

namespace kartello {

// Writes the 22 rows in memory to the current page's file (the page save,
// which empties them), switches the HELP trap on and shows the page again
// from its file through the page load, entered after its trap step so that
// the trap stays on. The routine that calls it does not resume.
Screen save_and_show(App& app);

}  // namespace kartello
