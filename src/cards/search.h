#pragma once
// The text search of the card screen: the whole search KANI_K (declared
// with the other card commands) over all 20 rows of every page, and the
// partial search in the rows marked on the row-selection screen. Both scan
// pages 1 to MPAGE in order, stop on each page that qualifies to let the
// user take it, and end in the page load.

#include "shell/app.h"

namespace kartello {

// The partial search: sets BBK, removes the card screen's bar and indicators,
// asks for the rows and continues in the row selection, whose "g" comes
// back to BB_KEN_WORD (captions.h).
Screen BB_KEN(App& app);

}  // namespace kartello
