#include "platform/window_module.h"

#include <dlfcn.h>

#include <cstdlib>
#include <filesystem>
#include <vector>

namespace kartello {

namespace fs = std::filesystem;

bool window_display_available() {
  const char* x11 = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  return (x11 != nullptr && *x11 != '\0') || (wayland != nullptr && *wayland != '\0');
}

namespace {

// Where the module may be: only beside the program's own file (a build
// tree) and in the library directory of its install, found from the
// program's real path, never from the working directory or the environment,
// so that nothing outside the install can put code into the program.
std::vector<fs::path> module_places() {
  std::error_code error;
  const fs::path program = fs::read_symlink("/proc/self/exe", error);
  if (error) return {};
  const fs::path dir = program.parent_path();
  return {dir / "kartello-window.so", dir / KARTELLO_WINDOW_MODULE_FROM_BIN / "kartello-window.so"};
}

const WindowModule& window_module() {
  // Loaded once and kept to the end: the backend's code lives in it.
  static const WindowModule* module = [] {
    std::string reasons;
    for (const fs::path& place : module_places()) {
      std::error_code error;
      if (!fs::exists(place, error)) continue;
      void* handle = ::dlopen(place.c_str(), RTLD_NOW | RTLD_LOCAL);
      if (handle == nullptr) {
        reasons += std::string("; ") + ::dlerror();
        continue;
      }
      using Entry = const WindowModule* (*)();
      auto entry = reinterpret_cast<Entry>(::dlsym(handle, "kartello_window_module"));
      const WindowModule* found = entry != nullptr ? entry() : nullptr;
      if (found != nullptr && found->version == kWindowModuleVersion) return found;
      reasons += "; " + place.string() + " is not this program's window module";
    }
    throw std::runtime_error("the window module kartello-window.so cannot be loaded" +
                             (reasons.empty() ? std::string(" (it is not installed)") : reasons) +
                             "; use --terminal or --headless");
  }();
  return *module;
}

}  // namespace

std::unique_ptr<Backend> open_window_backend(const WindowOptions& options) {
  return window_module().make_backend(options);
}

}  // namespace kartello
