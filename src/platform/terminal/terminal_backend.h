#pragma once
// The ncursesw terminal backend. Only this folder includes curses.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/backend.h"

namespace kartello {

struct TerminalOptions {
  // As for the window: input from a key script, the run ends when used up.
  std::optional<std::vector<InputEvent>> script;
  // As for the window: every beep and buzzer switching, one line each.
  std::optional<std::string> sound_log;
  // The terminal draws East Asian characters of ambiguous width in two
  // cells (always so in an EUC-JP or Shift_JIS locale).
  bool ambiguous_wide = false;
};

// Takes over the terminal on standard input/output; it is restored when the
// backend is destroyed, and on SIGTERM and SIGHUP. Throws std::runtime_error
// with a clear message when the terminal cannot be used.
std::unique_ptr<Backend> make_terminal_backend(const TerminalOptions& options);

}  // namespace kartello
