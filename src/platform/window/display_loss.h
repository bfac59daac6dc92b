#pragma once
// Living through a broken connection to the X server. Xlib ends the process
// when it breaks; instead the program is told, stops using the display, and
// closes as when the window is closed, so that the card being edited is
// saved. Apart from the rest of the window code because Xlib's macros clash
// with ordinary names.

#include <SDL.h>

namespace kartello {

// Asks Xlib to report a broken connection of `window`'s display, or the
// window destroyed by another client, instead of ending the process. Does
// nothing for a display that is not X11.
void survive_display_loss(SDL_Window* window);

// True once the connection broke or the window is gone; nothing may use the
// display after that.
bool display_connection_lost();

}  // namespace kartello
