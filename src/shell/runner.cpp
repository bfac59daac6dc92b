#include "shell/runner.h"

#include "errors/error_screens.h"
#include "platform/failure.h"
#include "shell/app.h"
#include "shell/menus.h"

namespace kartello {

namespace {

// The trap handlers refer to the App of this run; none may outlive it.
struct HandlerReset {
  Console& con;
  ~HandlerReset() {
    con.set_stop_handler(nullptr);
    con.set_help_handler(nullptr);
    con.set_close_handler(nullptr);
  }
};

}  // namespace

RunEnd run_program(Console& con, DosFiles& files, Printer& printer) {
  App app{con, files, printer};
  HandlerReset reset{con};
  Screen next{START};
  for (;;) {
    try {
      for (;;) next = next.fn(app);
    } catch (const Failure& failure) {
      app.err_code = failure.code();
      app.err_location = failure.location();
      next = app.route == ErrorRoute::DamagedSettings ? Screen{ERR_1} : Screen{ERR_2};
    } catch (const ScreenJump& jump) {
      next = jump.next;
    } catch (const Restart&) {
      files.abandon_all();
      next = {START};
    } catch (const ProgramEnd&) {
      // Whatever was being written keeps its previous content.
      files.abandon_all();
      return RunEnd::ProgramEnd;
    } catch (const ScriptEnded&) {
      files.abandon_all();
      return RunEnd::ScriptEnded;
    }
  }
}

}  // namespace kartello
