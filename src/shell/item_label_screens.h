#pragma once
// The item-label load and save: the routines that move the captions and the
// page counters between the data directory's item-label file and the state.

#include "shell/app.h"

namespace kartello {

// Item-label load; ends at the main menu (through the save when the file is
// missing or too short).
Screen WAKU_READ(App& app);
// The item-label load as a called routine: the captions and counters of the
// data path DD, which they are then known to belong to.
void load_item_labels(App& app);
// Loads them again when those in memory came from another data path (or
// from none): the settings changed DD without a load that succeeded. Before
// anything that writes them, so one deck's captions never reach another.
void load_item_labels_of_data_path(App& app);
// Writes MPAGE, PAGE and the captions to the item-label file of DD, which
// they then belong to, and returns
// (the part of the save that closing the program on the card screen needs).
void write_item_labels(App& app);
// Item-label save; ends at the main menu.
Screen WAKU_WRITE(App& app);

}  // namespace kartello
