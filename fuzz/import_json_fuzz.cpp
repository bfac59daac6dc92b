// JSON brought into a deck: any bytes must be taken or refused with an
// ImportError that says where, never crash.
#include <cstdint>
#include <string_view>

#include "import_rules.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace kartello;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  PrefixedSource source(bytes);
  try {
    parse_import_json("deck.json", source, fuzzing::import_rules_for(size),
                      [](DeckCard&, const CardPlace&) {});
  } catch (const ImportError&) {
  }
  guess_format("deck", bytes);
  return 0;
}
