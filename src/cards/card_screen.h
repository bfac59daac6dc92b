#pragma once
// The card screen: one page with its captions, rows, frames, bar, indicators
// and the function-key labels, and its key loop.

#include "shell/app.h"

namespace kartello {

// Card screen entry: draws everything but the rows.
Screen DATA_INPUT(App& app);
// Frame drawing, entered from the page load after it printed the rows.
Screen FRAME_DRAW(App& app);

}  // namespace kartello
