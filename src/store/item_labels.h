#pragma once
// The item-label file KEMO_DAT.DEF of a data directory: the page counters
// MPAGE and PAGE and the 20 captions MEMM.

#include "shell/app.h"

namespace kartello {

// Item-label load; ends at the main menu (through the save when the file is
// missing or too short).
Screen WAKU_READ(App& app);
// Writes MPAGE, PAGE and the captions to the item-label file and returns
// (the part of the save that closing the program on the card screen needs).
void write_item_labels(App& app);
// Item-label save; ends at the main menu.
Screen WAKU_WRITE(App& app);

}  // namespace kartello
