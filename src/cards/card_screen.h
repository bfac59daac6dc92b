#pragma once
// The card screen: one page with its captions, rows, frames, bar, indicators
// and the function-key labels, and its key loop.
//
// It is drawn in stages that other screens enter at different points; every
// stage ends in the key loop.

#include "shell/app.h"

namespace kartello {

// Card screen entry: clears the screen and draws the card from what memory
// holds: the rows, the captions, the frames, the bar and the indicators.
// Clears BPR and BCP. Continues into the key loop.
Screen DATA_INPUT(App& app);

// Frame drawing, entered from the page load after it printed the captions
// and rows: switches the HELP trap on, prints the page number, the frames in
// WC1 and WC2 and the captions, then the bar and the indicators. Continues
// into the key loop.
Screen FRAME_DRAW(App& app);

// Bar drawing: the bar at YY (entry mode only), the text window with the
// label row and the label set of the mode, then the indicators, which set
// SG and LI (and clear LINO when there is no link).
void draw_bar(App& app);

// Fills the bar box of screen row `yy` (between its two frame lines) in
// `colour`: 1 draws the bar, 0 removes it.
void fill_bar_box(Console& con, int yy, int colour);

// The link indicator that begins every pass of the key loop: when LI is 1 and
// row 22 holds a target, sets LINO and prints "Link to " and LINO at (52,2).
void draw_link_indicator(App& app);

// The key loop: polls the keyboard and acts on the card screen's keys. It
// never comes back; it leaves for the page load, the main menu (ESC) or the
// command screens, each after saving the page. While it runs, closing the
// window or terminal saves the page and the item labels and ends the program.
Screen KEY_LOOP(App& app);

}  // namespace kartello
