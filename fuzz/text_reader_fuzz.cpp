// Data files come from old disks and other programs: any bytes must read as
// lines and fields without faults, and every read must move forward.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/text_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace kartello;
  const std::string_view content(reinterpret_cast<const char*>(data), size);
  const std::string_view readable = content.substr(0, readable_length(content));
  for (std::size_t pos = 0; pos < readable.size();) {
    const std::size_t before = pos;
    const std::string line = take_line(readable, pos);
    if (pos <= before || pos > readable.size() || line.size() > pos - before) std::abort();
  }
  for (std::size_t pos = 0; pos < readable.size();) {
    const std::size_t before = pos;
    const std::string field = take_field(readable, pos);
    if (pos <= before || pos > readable.size() || field.size() > pos - before) std::abort();
    leading_number(field);
  }
  return 0;
}
