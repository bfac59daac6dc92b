// The card commands this program does not have yet, all in one place. Each
// beeps and shows the page again: the page was saved before (the delete
// dialog, entered without a save, goes back to the key loop with the rows in
// memory).

#include "cards/captions.h"
#include "cards/card_screen.h"
#include "cards/commands.h"
#include "cards/page_load.h"

namespace kartello {

namespace {

Screen not_built_yet(App& app) {
  app.con.beep();
  return {PAGE_NEXT};
}

}  // namespace


// Where confirmed row selections continue.

}  // namespace kartello
