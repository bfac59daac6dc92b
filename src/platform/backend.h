#pragma once
// The interface a backend (headless, window, terminal) implements for the
// console. The console model calls it; no screen ever does.

#include <optional>

#include "platform/input_event.h"

namespace kartello {

class Console;

// Why the console asks for input: a poll or wait on behalf of the user, one
// of the polls that only drop what is already pending, or the check a work
// loop makes once per item (a scan, a print run), which must never wait.
enum class PollFor { Input, Discard, Work };

class Backend {
 public:
  virtual ~Backend() = default;

  // The next pending input event, without waiting; nullopt when none is
  // pending. With PollFor::Input a headless backend whose key script is used
  // up throws ScriptEnded; with PollFor::Discard it never does and takes
  // nothing; with PollFor::Work it takes the next scripted event but reads a
  // used-up script as no key, so the work runs to its end.
  virtual std::optional<InputEvent> poll_event(PollFor why) = 0;

  // Blocks until an input event arrives and returns it. Throws ScriptEnded
  // like poll_event(PollFor::Input).
  virtual InputEvent wait_event() = 0;

  // Called after a poll found no key: a real backend waits until about 1 ms
  // has passed since the previous empty poll; headless counts virtual time.
  virtual void idle_poll() = 0;

  // Called for a pause of `count` idle counts (about 0.25 ms each on a real
  // backend; virtual time headless).
  virtual void idle_pause(long count) = 0;

  // Called after a pause of `count` idle counts: a STOP, HELP or close that
  // came during it, taken so that its trap can run before the next step.
  // Typed keys stay where they are, for the next poll. Never waits and never
  // throws ScriptEnded. A backend that leaves trap keys to the next poll
  // returns nullopt.
  virtual std::optional<InputEvent> trap_after_pause(long /*count*/) { return std::nullopt; }

  // The visible state of the console may have changed since the last call.
  virtual void present(const Console& console) = 0;

  virtual void beep() = 0;
  virtual void buzzer(bool on) = 0;

  // The last console row (0-24) the screen shows: 24 unless the screen is
  // too short for every row, as a terminal of 23 lines that shows neither
  // the title row nor the function-key label row.
  virtual int last_shown_row() const { return 24; }
};

// Thrown by a headless backend when its key script is used up and the program
// asks for the next key: the run ends and its dumps are written.
struct ScriptEnded {};

}  // namespace kartello
