/*
 * Uses utf8proc to compose UTF-8 text to NFC and to measure the combining marks that lead it,
 * keeping no state between calls.
 */
#include "platform/composed_text.h"

#include <utf8proc.h>

#include <cstdlib>
#include <memory>

namespace kartello {

std::string compose_nfc(std::string_view utf8) {
  utf8proc_uint8_t* composed = nullptr;
  const utf8proc_ssize_t length =
      utf8proc_map(reinterpret_cast<const utf8proc_uint8_t*>(utf8.data()),
                   static_cast<utf8proc_ssize_t>(utf8.size()), &composed,
                   static_cast<utf8proc_option_t>(UTF8PROC_STABLE | UTF8PROC_COMPOSE));
  // utf8proc allocates the result with malloc, so free releases it on both returns; after an error
  // the pointer is null, which free accepts.
  const std::unique_ptr<utf8proc_uint8_t, decltype(&std::free)> owned(composed, &std::free);
  if (length < 0) return std::string(utf8);
  return std::string(reinterpret_cast<const char*>(composed), static_cast<std::size_t>(length));
}

std::size_t combining_marks_length(std::string_view utf8) {
  std::size_t at = 0;
  while (at < utf8.size()) {
    utf8proc_int32_t code = 0;
    const utf8proc_ssize_t length =
        utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(utf8.data() + at),
                         static_cast<utf8proc_ssize_t>(utf8.size() - at), &code);
    // A malformed or cut-off sequence gives a negative length and is not counted: U+3099 followed
    // by its own first two bytes gives 3.
    if (length <= 0 || utf8proc_get_property(code)->combining_class == 0) break;
    at += static_cast<std::size_t>(length);
  }
  return at;
}

}  // namespace kartello
