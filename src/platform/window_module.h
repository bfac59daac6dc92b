#pragma once
// The window backend as a module of its own (kartello-window.so), loaded the
// first time a window is opened: a run without a window (a subcommand,
// --version, the terminal, a headless run) never loads SDL and the display
// libraries it brings, and starts as fast as a small tool does.

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/backend.h"

namespace kartello {

struct WindowOptions {
  // Each dot as scale x scale pixels; 0 for the largest whole scale whose
  // window fits the usable area of the screen.
  int scale = 0;
  // When set, input comes from this key script (as headless), and the run
  // ends when it is used up; the window still shows and sounds everything.
  std::optional<std::vector<InputEvent>> script;
  // When set, every beep and buzzer switching is also written to this file,
  // one line each ("<ms> beep", "<ms> buzzer on", "<ms> buzzer off").
  std::optional<std::string> sound_log;
};

// No display a user could see can be reached: none is set, it does not
// answer, or only a driver that draws off screen is there.
struct DisplayUnavailable : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// True when an X11 or Wayland display is set; whether it answers shows only
// when the window opens. Loads nothing.
bool window_display_available();

// Loads the window module beside the program (or in its library directory
// when installed) and opens the window on a real display. Throws
// DisplayUnavailable when there is none, std::runtime_error with a clear
// message when the module or the window cannot open.
std::unique_ptr<Backend> open_window_backend(const WindowOptions& options);

// What the module gives the program: one function, checked by its version
// so that a module of another build is refused rather than misread.
constexpr int kWindowModuleVersion = 1;
struct WindowModule {
  int version;
  std::unique_ptr<Backend> (*make_backend)(const WindowOptions& options);
};

}  // namespace kartello

// The module's one entry point, looked up by name.
extern "C" const kartello::WindowModule* kartello_window_module();
