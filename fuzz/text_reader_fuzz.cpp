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
  const LineEnds ends = line_ends_of(readable);
  for (std::size_t pos = 0; pos < readable.size();) {
    const std::size_t before = pos;
    const std::string line = take_line(readable, pos, ends);
    if (pos <= before || pos > readable.size() || line.size() > pos - before) std::abort();
  }
  for (std::size_t pos = 0; pos < readable.size();) {
    const std::size_t before = pos;
    const std::string field = take_field(readable, pos, ends);
    if (pos <= before || pos > readable.size() || field.size() > pos - before) std::abort();
    leading_number(field);
    // Every field read from a file, written again by the field rule, reads
    // back as itself: what the reader gives is always what the writer keeps.
    if (field.find("\r\n") == std::string::npos) {
      const std::string line = field_value(field) + "\r\n";
      std::size_t at = 0;
      if (take_field(line, at, LineEnds::CrLf) != field || !field_reads_back(field)) std::abort();
    }
  }
  return 0;
}
