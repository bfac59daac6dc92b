// CSV brought into a deck: any bytes must be taken or refused with an
// ImportError that says where, never crash. The rules (long rows, numbering
// anew, captions) follow from the input's length.
#include <cstdint>
#include <string_view>

#include "store/deck_import.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace kartello;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const ImportRules rules{(size & 1) != 0, (size & 2) != 0, (size & 4) != 0};
  try {
    parse_import_csv("deck.csv", bytes, rules);
  } catch (const ImportError&) {
  }
  guess_format("deck", bytes);
  return 0;
}
