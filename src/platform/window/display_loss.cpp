#include "platform/window/display_loss.h"

#include <SDL_syswm.h>

#include <atomic>

namespace kartello {
namespace {

std::atomic<bool> g_lost{false};
std::atomic<unsigned long> g_window{0};

// Xlib's own handlers print a message and end the process.
int quiet_io_error(Display*) { return 0; }
void note_lost(Display*, void*) { g_lost = true; }
// A protocol error ends nothing: the window that another client destroyed
// counts as the display lost, and any other error is let pass.
int note_window_gone(Display*, XErrorEvent* error) {
  if (error->error_code == BadWindow && error->resourceid == g_window) g_lost = true;
  return 0;
}

}  // namespace

void survive_display_loss(SDL_Window* window) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return;
  g_window = info.info.x11.window;
  XSetErrorHandler(note_window_gone);
  XSetIOErrorHandler(quiet_io_error);
  // When this handler returns, Xlib marks the connection dead and its calls
  // return at once instead of ending the process.
  XSetIOErrorExitHandler(info.info.x11.display, note_lost, nullptr);
}

bool display_connection_lost() { return g_lost; }

}  // namespace kartello
