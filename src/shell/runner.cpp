#include "shell/runner.h"

#include "errors/locations.h"
#include "platform/failure.h"
#include "shell/app.h"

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

// The settings file's own faults are what the damaged-settings screen says.
bool reading_the_settings(int location) {
  return location == kSettingsReadOpen || location == kSettingsReadValue ||
         location == kSettingsReadClose;
}

}  // namespace

RunEnd run_screens(Console& con, DosFiles& files, Printer& printer, ScreenTable screens,
                   std::optional<unsigned> random_seed, ReadEngine scan_engine,
                   StartFailure* start_failure) {
  App app{con, files, printer};
  if (random_seed) app.random.seed(*random_seed);
  app.scan_engine = scan_engine;
  HandlerReset reset{con};
  // Every way out of a screen abandons the work it was doing: files it left
  // open are closed without writing (so they keep their previous content and
  // the next open of their number works), and a print run in progress ends
  // as far as it got (so the next run does not join it).
  const auto abandon_work = [&] {
    files.abandon_all();
    printer.abandon();
  };
  Screen next = Screen::START;
  for (;;) {
    try {
      for (;;) next = screens(next)(app);
    } catch (const Failure& failure) {
      abandon_work();
      app.err_code = failure.code();
      app.err_location = failure.location();
      const bool at_start = app.route == ErrorRoute::DamagedSettings;
      if (at_start && start_failure != nullptr && !reading_the_settings(failure.location())) {
        *start_failure = {failure.code(), failure.what()};
      }
      next = at_start ? Screen::ERR_1 : Screen::ERR_2;
    } catch (const ScreenJump& jump) {
      abandon_work();
      next = jump.next;
    } catch (const Restart&) {
      abandon_work();
      next = Screen::START;
    } catch (const ProgramEnd&) {
      abandon_work();
      return RunEnd::ProgramEnd;
    } catch (const ScreenLost&) {
      files.abandon_all();
      return RunEnd::ScreenLost;
    } catch (const ScriptEnded&) {
      abandon_work();
      return RunEnd::ScriptEnded;
    }
  }
}

}  // namespace kartello
