// A page file: the pure reader (which the search's readers use) must give
// back what it wrote for every page it reads, and the program must open the
// card and save it.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "deck_run.h"
#include "store/page_format.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace kartello;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const PageRows rows = parse_page(bytes);
  if (parse_page(page_bytes(rows)) != rows) std::abort();
  fuzzing::run_on_deck_file("00000002.B98", bytes, "11{RIGHT}{ESC}");
  return 0;
}
