// The item-label file (the page counters and the 20 captions): start-up
// reads it, the card shows its captions and the caption editor reads it
// again.
#include <cstdint>
#include <string_view>

#include "deck_run.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  kartello::fuzzing::run_on_deck_file("KEMO_DAT.DEF", bytes, "11{ESC}13");
  return 0;
}
