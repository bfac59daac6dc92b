#include "platform/window/display_loss.h"

#include <SDL_syswm.h>

#include <atomic>

namespace kartello {
namespace {

std::atomic<bool> g_lost{false};

// Xlib's own handler prints a message and ends the process.
int quiet_io_error(Display*) { return 0; }
void note_lost(Display*, void*) { g_lost = true; }

}  // namespace

void survive_display_loss(SDL_Window* window) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return;
  XSetIOErrorHandler(quiet_io_error);
  // When this handler returns, Xlib marks the connection dead and its calls
  // return at once instead of ending the process.
  XSetIOErrorExitHandler(info.info.x11.display, note_lost, nullptr);
}

bool display_connection_lost() { return g_lost; }

}  // namespace kartello
