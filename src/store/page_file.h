#pragma once
// Card page files: one file per page in the data directory, named by the
// page's 8-digit base name and ".B98", 22 lines of Shift-JIS text.

#include <string>

#include "shell/app.h"

namespace kartello {

// Page 1 -> "00000001"; page 999999 -> "00999999".
std::string base_name(long page);

// The page load: reads the current page into MEMO, prints its captions and
// rows and continues into the card screen's frame drawing.
Screen PAGE_NEXT(App& app);
// The page load from its second step (the HELP trap left as it is).
Screen PAGE_NEXT_2(App& app);

// The page save: writes MEMO 1-22 to the current page's file and, unless CP
// is 1, empties MEMO. Returns to its caller.
void PW(App& app);

}  // namespace kartello
