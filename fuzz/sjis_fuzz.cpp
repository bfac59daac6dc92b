// Shift-JIS text comes from files the program did not write: every byte
// sequence must decode, split into characters and read as a field without
// faults.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/console.h"
#include "platform/number_format.h"
#include "platform/sjis.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace kartello;
  std::string_view text(reinterpret_cast<const char*>(data), size);
  std::string utf8 = sjis::to_utf8(text);
  // Whatever decodes must encode again without growing.
  if (std::optional<std::string> back = sjis::from_utf8(utf8)) {
    if (back->size() > text.size()) std::abort();
  }
  std::size_t count = sjis::char_count(text);
  if (sjis::first_chars(text, count) != text) std::abort();
  for (std::size_t pos = 0; pos < text.size(); pos += sjis::char_length(text, pos)) {
    sjis::to_unicode(text.substr(pos, sjis::char_length(text, pos)));
  }
  if (std::optional<std::string> field = read_field(text)) {
    if (field->size() > text.size()) std::abort();
  }
  parse_number(text);
  return 0;
}
