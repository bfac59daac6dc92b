#pragma once
// The item-label editor and the row-selection screen: one screen with a
// caption bar over the 20 rows, serving either job by the mode flags BBK
// (partial search), BCP (partial copy) and BPR (print chosen rows).
//
// With all three flags 0 it is the editor: RETURN types the caption under
// the bar, ESC saves the captions and the counters and shows the main menu.
// With one flag 1 it is that command's row selection: RETURN marks or
// unmarks the row under the bar (a red row mark, and the slot in BK, BC or
// PR), "g" confirms and ESC abandons the selection for the main menu, which
// ends every selection mode.
//
// How a command uses the selection:
//   1. set its flag to 1 and the other two to 0 (empty its marks if it
//      starts afresh);
//   2. for the selection entry, remove the card screen's bar and print its
//      instruction on row 1; then enter WAKU_SELECT, which keeps the card
//      screen underneath; or enter WAKU, the full entry, which clears the
//      screen and shows the title, the frames and page 1 as a sample;
//   3. on "g" the screen continues, with text colour 7, in the command's own
//      next screen: BB_KEN_WORD (partial search), BUN_COPY (partial copy) or
//      PR_OUT (printing). The marks stay in their arrays; the graphics layer
//      keeps the row marks until the next page load clears it.

#include "shell/app.h"

namespace kartello {

// Full entry: clears the screen, draws the frames, the title "項目枠入力モード"
// and the sample page (page 1's file, created empty when missing), then runs
// the bar loop. Entered from the data menu (the editor) and from the row
// selection of printing (with BPR = 1).
Screen WAKU(App& app);

// Selection entry: the bar loop alone, over whatever the screen shows.
// Entered by the partial search and the partial copy with their flag set.
Screen WAKU_SELECT(App& app);

// Where a confirmed selection continues; each is defined by its own family.
Screen BB_KEN_WORD(App& app);  // the word question of the partial search
Screen BUN_COPY(App& app);     // the target choice of the partial copy
Screen PR_OUT(App& app);       // the page range input of printing

}  // namespace kartello
