#pragma once
// The SDL2 window backend. Only this folder includes SDL.

#include <memory>

#include "platform/backend.h"
#include "platform/window_module.h"

namespace kartello {

// Opens the window on a real display. Throws DisplayUnavailable when there is
// none, std::runtime_error with a clear message when the window cannot open.
std::unique_ptr<Backend> make_window_backend(const WindowOptions& options);

}  // namespace kartello
