// A picture's plane files: the card shows the picture of its "gload CAT"
// command. The first byte chooses the plane (blue, red, green); the others
// are missing, which fails as a missing file.
#include <cstdint>
#include <string_view>

#include "deck_run.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  static constexpr const char* kPlanes[] = {"CAT.B1", "CAT.R1", "CAT.G1"};
  const std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
  kartello::fuzzing::run_on_deck_file(kPlanes[data[0] % 3], bytes, "11\\x");
  return 0;
}
