#include "platform/typed_text.h"

#include <cstdint>
#include <optional>

#include "platform/composed_text.h"
#include "platform/sjis.h"

namespace kartello {
namespace {

// Decodes one UTF-8 character at the front of `text`; nullopt when the bytes
// there are no UTF-8. `length` is set to the bytes to skip either way.
std::optional<std::string_view> next_utf8(std::string_view text, std::size_t& length) {
  const auto lead = static_cast<std::uint8_t>(text[0]);
  length = lead < 0x80                    ? 1
           : lead >= 0xC2 && lead <= 0xDF ? 2
           : lead >= 0xE0 && lead <= 0xEF ? 3
           : lead >= 0xF0 && lead <= 0xF4 ? 4
                                          : 0;
  if (length == 0) {
    length = 1;
    return std::nullopt;
  }
  for (std::size_t i = 1; i < length; ++i) {
    if (i >= text.size() || (static_cast<std::uint8_t>(text[i]) & 0xC0) != 0x80) {
      length = i;
      return std::nullopt;
    }
  }
  return text.substr(0, length);
}

// One character of more than one byte of UTF-8.
TypedChar non_ascii(std::string_view one) {
  if (one == "\u00A5") return {TypedChar::Kind::Char, "\x5C"};
  if (one == "\u203E") return {TypedChar::Kind::Char, "\x7E"};
  const std::optional<std::string> sjis = sjis::from_utf8(one);
  if (sjis && !sjis->empty() && sjis->size() <= 2) return {TypedChar::Kind::Char, *sjis};
  return {TypedChar::Kind::Refused, {}};
}

// Calls `each` with every UTF-8 character of `text` after NFC composition;
// bytes that are no UTF-8 are skipped.
template <typename Each>
void for_each_composed(std::string_view text, Each each) {
  const std::string composed = compose_nfc(text);
  std::string_view utf8 = composed;
  while (!utf8.empty()) {
    std::size_t length = 0;
    const std::optional<std::string_view> one = next_utf8(utf8, length);
    utf8.remove_prefix(length);
    if (one) each(*one);
  }
}

}  // namespace

std::vector<TypedChar> typed_chars(std::string_view utf8, KanaLock lock) {
  std::vector<TypedChar> out;
  for_each_composed(utf8, [&](std::string_view one) {
    if (one.size() > 1) {
      out.push_back(non_ascii(one));
      return;
    }
    const auto c = static_cast<std::uint8_t>(one[0]);
    if (c < 0x20 || c >= 0x7F) return;
    out.push_back({TypedChar::Kind::Char, kana::with_kana_lock(std::string(one), lock)});
  });
  return out;
}

InputEvent pasted_text(std::string_view utf8) {
  std::string sjis;
  int refused = 0;
  for_each_composed(utf8, [&](std::string_view one) {
    if (one.size() > 1) {
      const TypedChar typed = non_ascii(one);
      if (typed.kind == TypedChar::Kind::Char) {
        sjis += typed.sjis;
      } else {
        ++refused;
      }
      return;
    }
    const auto c = static_cast<std::uint8_t>(one[0]);
    if ((c < 0x20 && c != '\r' && c != '\n') || c == 0x7F) return;
    sjis += one;
  });
  return InputEvent::paste(std::move(sjis), refused);
}

}  // namespace kartello
