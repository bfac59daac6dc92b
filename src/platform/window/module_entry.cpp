// The entry point of the window module (kartello-window.so): what the
// program finds in it once loaded.

#include "platform/window/window_backend.h"

extern "C" const kartello::WindowModule* kartello_window_module() {
  static const kartello::WindowModule module{kartello::kWindowModuleVersion,
                                             &kartello::make_window_backend};
  return &module;
}
