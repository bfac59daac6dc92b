#pragma once
// The SDL2 window backend. Only this folder includes SDL.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/backend.h"

namespace kartello {

struct WindowOptions {
  int scale = 2;
  // When set, input comes from this key script (as headless), and the run
  // ends when it is used up; the window still shows and sounds everything.
  std::optional<std::vector<InputEvent>> script;
  // When set, every beep and buzzer switching is also written to this file,
  // one line each ("<ms> beep", "<ms> buzzer on", "<ms> buzzer off").
  std::optional<std::string> sound_log;
};

// True when a display can be opened (an X11 or Wayland display is set).
bool window_display_available();

// Opens the window. Throws std::runtime_error with a clear message when it
// cannot.
std::unique_ptr<Backend> make_window_backend(const WindowOptions& options);

}  // namespace kartello
