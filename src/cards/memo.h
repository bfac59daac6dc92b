#pragma once
// The page memo: up to 16 short lines kept in a file of their own beside
// each page (the page's base name and ".MEM"), shown in a window over the
// right half of the card screen, read with any key or rewritten whole.

#include "shell/app.h"

namespace kartello {

// What the memo is opened for (MM): the space key opens it for reading only.
enum class MemoUse { Change, Read };

// The memo window and the memo as stored (MEMO_1 draws them), then
// MEMO_INPUT: opened for reading, any key closes the memo; otherwise the user
// is asked whether to rewrite it, and a rewriting ends by showing the memo
// and asking again. Both end in the page load. The screens without `MM` open
// the memo for changing it.
Screen MEMO_1(App& app, MemoUse MM);
Screen MEMO_INPUT(App& app, MemoUse MM);
Screen MEMO_INPUT(App& app);

}  // namespace kartello
