/*
 * Joins the screens to the runner: screen_function turns a Screen value into the function that
 * runs it, and run_program passes that lookup to run_screens. A screen function returns the next
 * Screen or throws, and the runner looks the returned name up here again, so screens follow one
 * another through names and not through nested calls. The lookup keeps no state; what one screen
 * leaves for the next travels in the App.
 */
#include "shell/program.h"

#include <cstdlib>

#include "cards/captions.h"
#include "cards/card_screen.h"
#include "cards/commands.h"
#include "cards/memo.h"
#include "cards/page_load.h"
#include "cards/search.h"
#include "errors/error_screens.h"
#include "printing/page_printing.h"
#include "printing/print_menu.h"
#include "settings/environment.h"
#include "settings/info.h"
#include "settings/registry.h"
#include "settings/settings_file.h"
#include "shell/idle.h"
#include "shell/item_label_screens.h"
#include "shell/menus.h"

namespace kartello {

// A switch over every name: a name without a function here fails to compile.
ScreenFunction screen_function(Screen screen) {
  // Keep this switch without a default label: the compiler's check for unhandled enumerators is
  // silent when there is one.
  switch (screen) {
    case Screen::START:
      return START;
    case Screen::MENU:
      return MENU;
    case Screen::DATA_IN:
      return DATA_IN;
    case Screen::MON_DEF:
      return MON_DEF;
    case Screen::WAKU_READ:
      return WAKU_READ;
    case Screen::WAKU_WRITE:
      return WAKU_WRITE;
    case Screen::PAGE_NEXT:
      return PAGE_NEXT;
    case Screen::PAGE_NEXT_2:
      return PAGE_NEXT_2;
    case Screen::DATA_INPUT:
      return DATA_INPUT;
    case Screen::FRAME_DRAW:
      return FRAME_DRAW;
    case Screen::KEY_LOOP:
      return KEY_LOOP;
    case Screen::KANI_K:
      return KANI_K;
    case Screen::BB_KEN:
      return BB_KEN;
    case Screen::JUMP:
      return JUMP;
    case Screen::LIK:
      return LIK;
    case Screen::PPJ:
      return PPJ;
    case Screen::PPJ2:
      return PPJ2;
    case Screen::DL:
      return DL;
    case Screen::PAGE_COPY:
      return PAGE_COPY;
    case Screen::BUBU_COPY:
      return BUBU_COPY;
    case Screen::MEMO_1:
      return MEMO_1;
    case Screen::MEMO_INPUT:
      return MEMO_INPUT;
    case Screen::WAKU:
      return WAKU;
    case Screen::WAKU_SELECT:
      return WAKU_SELECT;
    case Screen::BB_KEN_WORD:
      return BB_KEN_WORD;
    case Screen::BUN_COPY:
      return BUN_COPY;
    case Screen::G_LOAD:
      return G_LOAD;
    case Screen::G_FILE:
      return G_FILE;
    case Screen::DEF_MAKE:
      return DEF_MAKE;
    case Screen::DEF_WRITE:
      return DEF_WRITE;
    case Screen::KANKYO:
      return KANKYO;
    case Screen::DRIVE_C:
      return DRIVE_C;
    case Screen::NAME_C:
      return NAME_C;
    case Screen::GLD_SET:
      return GLD_SET;
    case Screen::WAKU_COLOR:
      return WAKU_COLOR;
    case Screen::ALL_C:
      return ALL_C;
    case Screen::DIR_C:
      return DIR_C;
    case Screen::CH_DIR:
      return CH_DIR;
    case Screen::IN_DIR:
      return IN_DIR;
    case Screen::INFO:
      return INFO;
    case Screen::OP:
      return OP;
    case Screen::PR_C:
      return PR_C;
    case Screen::PR_SET:
      return PR_SET;
    case Screen::PR_OUT:
      return PR_OUT;
    case Screen::PR_OUT2:
      return PR_OUT2;
    case Screen::PR_START:
      return PR_START;
    // The runner picks this one itself for a Failure while app.route is DamagedSettings, as START
    // sets it, and ERR_2 under any other route.
    case Screen::ERR_1:
      return ERR_1;
    case Screen::ERR_2:
      return ERR_2;
    case Screen::DOS_R:
      return DOS_R;
  }
  // Reached only by a value cast from outside the enumerators. Abort ends the process at once,
  // where running off the end of a non-void function would be undefined behaviour.
  std::abort();  // not a Screen the enum holds
}

RunEnd run_program(Console& con, DosFiles& files, Printer& printer,
                   std::optional<unsigned> random_seed, ReadEngine scan_engine,
                   StartFailure* start_failure) {
  // The function name decays to the plain pointer that ScreenTable is, so the runner can call the
  // table without including this layer's header.
  return run_screens(con, files, printer, screen_function, random_seed, scan_engine, start_failure);
}

}  // namespace kartello
