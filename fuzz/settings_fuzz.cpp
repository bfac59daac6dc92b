// The settings file, as any old disk or editor may have left it: start-up
// reads it (or offers to reset it) and the information screen shows it.
#include <cstdint>
#include <string_view>

#include "deck_run.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  kartello::fuzzing::run_on_deck_file("NOVASYS.DEF", bytes, "2x");
  return 0;
}
