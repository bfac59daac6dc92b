#pragma once
// Changing pages wholesale: the delete dialog, which empties the card on
// screen, and the two copies, which write the rows of the card on screen
// onto pages the user steps to. The screens are declared with the other card
// commands (commands.h) and the row selection (captions.h).

#include "shell/app.h"

namespace kartello {

// Shows the page PAGE as a copy target: the text window cleared, MPAGE
// raised to it, its file read into MEMO 1-22 (a missing file is created
// empty, and rows it does not hold are empty) and rows 1-20 printed beside
// the captions. The frames and the marks on the graphics layer stay.
void show_target_page(App& app);

}  // namespace kartello
