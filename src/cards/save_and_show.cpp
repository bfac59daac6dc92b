/*
 * Saves the rows before the screen it returns loads them again.
 */
#include "cards/save_and_show.h"

#include "cards/page_load.h"

namespace kartello {

Screen save_and_show(App& app) {
  PW(app, Rows::Emptied);
  app.con.set_help_trap(TrapState::On);
  return Screen::PAGE_NEXT_2;
}

}  // namespace kartello
