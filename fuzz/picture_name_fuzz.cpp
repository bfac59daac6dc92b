// Row 21 comes from page files other programs wrote: any bytes must give a
// picture name that is a non-empty piece of the row after its first six
// bytes, or no name.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "pictures/picture_name.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace kartello;
  const std::string_view row(reinterpret_cast<const char*>(data), size);
  const std::optional<std::string> name = single_picture_name(row);
  if (!name) return 0;
  if (name->empty() || row.size() < 6) std::abort();
  if (row.find(*name, 6) == std::string_view::npos) std::abort();
  return 0;
}
