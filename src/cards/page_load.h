#pragma once
// The page load and the page save: the routines that move the current page
// between its file (see page_format.h) and the row array MEMO.

#include "shell/app.h"

namespace kartello {

// The page load: reads the current page into MEMO, prints its captions and
// rows and continues into the card screen's frame drawing.
Screen PAGE_NEXT(App& app);
// The page load from its second step (the HELP trap left as it is).
Screen PAGE_NEXT_2(App& app);

// What the page save leaves in MEMO (CP): the rows are kept only for the
// command that follows a save first.
enum class Rows { Emptied, Kept };

// The page save: writes MEMO 1-22 to the current page's file and empties
// MEMO unless `CP` keeps the rows. Returns to its caller.
void PW(App& app, Rows CP);

}  // namespace kartello
