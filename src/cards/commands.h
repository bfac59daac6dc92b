#pragma once
// The screens the card screen's key loop hands its command keys to. Each is
// defined by its own screen family; the key loop knows only these names.

#include <optional>

#include "shell/app.h"

namespace kartello {

// Text search, entered after the save first.
Screen KANI_K(App& app);
// Page jump, link dialog, follow the link, go back; after the save first.
Screen JUMP(App& app);
Screen LIK(App& app);
Screen PPJ(App& app);
Screen PPJ2(App& app);
// Delete dialog, entered without a page save.
Screen DL(App& app);
// Page copy and partial copy, after the save first.
Screen PAGE_COPY(App& app);
Screen BUBU_COPY(App& app);
// Page memo, after the save first, for changing it.
Screen MEMO_1(App& app);
// Picture command dialog, called without a page save: nothing when the user
// declined (the key loop goes on), otherwise the screen to enter.
std::optional<Screen> GP(App& app);
// Single picture and picture list, after the save first.
Screen G_LOAD(App& app);
Screen G_FILE(App& app);

}  // namespace kartello
