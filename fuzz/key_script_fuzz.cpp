// Key scripts come from the command line and from files: any bytes must give
// events or a KeyScriptError, and the events must be well formed.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/key_script.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view script(reinterpret_cast<const char*>(data), size);
  try {
    for (const kartello::InputEvent& event : kartello::parse_key_script(script)) {
      if (event.kind == kartello::InputEvent::Kind::Char &&
          (event.text.empty() || event.text.size() > 2)) {
        std::abort();
      }
      if (event.kind == kartello::InputEvent::Kind::Function &&
          (event.number < 1 || event.number > 10)) {
        std::abort();
      }
    }
  } catch (const kartello::KeyScriptError&) {
  }
  return 0;
}
