#pragma once
// The SDL2 window backend. Only this folder includes SDL.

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

// True when an X11 or Wayland display is set; whether it answers shows only
// when the window opens.
bool window_display_available();

// No display a user could see can be reached: none is set, it does not
// answer, or only a driver that draws off screen is there.
struct DisplayUnavailable : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Opens the window on a real display. Throws DisplayUnavailable when there is
// none, std::runtime_error with a clear message when the window cannot open.
std::unique_ptr<Backend> make_window_backend(const WindowOptions& options);

}  // namespace kartello
