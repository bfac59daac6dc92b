/*
 * Converts deck text between Shift-JIS and UTF-8 so that bytes without a usable character survive
 * the round trip. Both directions share one set of lookup tables, built on first use and only read
 * afterwards. Going out, a byte the tables cannot place becomes a private-use escape; coming in,
 * the tables are asked first and the escape range second. The UTF-8 decoder here also serves the
 * plain validity check.
 */
#include "store/deck_text.h"

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/sjis.h"

namespace kartello {

namespace {

using sjis::append_utf8;

// Cannot clash with a stored code, as the highest pair entered is 0xFCFC.
constexpr std::uint16_t kNone = 0xFFFF;

// The next code point of `text` at `pos` (moved past it), or -1 when the
// bytes there are no well-formed UTF-8.
long next_code_point(std::string_view text, std::size_t& pos) {
  // Does no bounds check: `pos` must be inside `text` on entry, and the length test below must
  // pass before byte(1) is read.
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[pos + i]); };
  const unsigned char first = byte(0);
  if (first < 0x80) {
    ++pos;
    return first;
  }
  std::size_t length = 0;
  // These bounds apply to the second byte alone. Raising `low` after E0 or F0 refuses overlong
  // forms, and lowering `high` after F4 stops at U+10FFFF.
  unsigned char low = 0x80, high = 0xBF;
  long cp = 0;
  if (first >= 0xC2 && first <= 0xDF) {
    length = 2;
    cp = first & 0x1F;
  } else if (first >= 0xE0 && first <= 0xEF) {
    length = 3;
    cp = first & 0x0F;
    if (first == 0xE0) low = 0xA0;
    if (first == 0xED) high = 0x9F;  // no surrogates
  } else if (first >= 0xF0 && first <= 0xF4) {
    length = 4;
    cp = first & 0x07;
    if (first == 0xF0) low = 0x90;
    if (first == 0xF4) high = 0x8F;
  } else {
    return -1;
  }
  if (text.size() - pos < length || byte(1) < low || byte(1) > high) return -1;
  for (std::size_t i = 1; i < length; ++i) {
    if (byte(i) < 0x80 || byte(i) > 0xBF) return -1;
    // Each further byte adds six bits: E3 81 82 gives 0x3, then 0xC1, then 0x3042.
    cp = (cp << 6) | (byte(i) & 0x3F);
  }
  pos += length;
  return cp;
}

// The conversion tables, built once from the screen's CP932 table. A
// character is taken only when it converts back to the same bytes, so that
// a second code of one character (an NEC or IBM duplicate) is escaped
// instead of changed.
struct Tables {
  std::array<char32_t, 256> single{};  // 0 for a byte that is no character alone
  std::vector<char32_t> pair;          // lead << 8 | trail -> code point, 0 for none
  std::vector<std::uint16_t> to_sjis;  // BMP code point -> bytes, kNone for none
  std::array<bool, 256> single_ok{};

  Tables() : pair(65536, 0), to_sjis(65536, kNone) {
    for (int b = 0; b < 256; ++b) {
      const std::string one(1, static_cast<char>(b));
      const std::optional<char32_t> cp = sjis::to_unicode(one);
      // `to_sjis` has 65536 entries, so a larger code point would index past its end.
      if (!cp || *cp >= 0x10000) continue;
      std::string utf8;
      append_utf8(utf8, *cp);
      if (sjis::from_utf8(utf8) != one) continue;
      single[b] = *cp;
      single_ok[b] = true;
      to_sjis[*cp] = static_cast<std::uint16_t>(b);
    }
    for (int lead = 0x81; lead <= 0xFC; ++lead) {
      if (!sjis::is_lead_byte(static_cast<std::uint8_t>(lead))) continue;
      for (int trail = 0x40; trail <= 0xFC; ++trail) {
        if (trail == 0x7F) continue;
        const std::string two{static_cast<char>(lead), static_cast<char>(trail)};
        const std::optional<char32_t> cp = sjis::to_unicode(two);
        // Pairs that land in the escape range are left out, because deck_sjis looks in the table
        // before it tries an escape.
        if (!cp || *cp >= 0x10000 || (*cp >= kByteEscapeBase && *cp < kByteEscapeBase + 0x100)) {
          continue;
        }
        std::string utf8;
        append_utf8(utf8, *cp);
        if (sjis::from_utf8(utf8) != two) continue;
        pair[(lead << 8) | trail] = *cp;
        to_sjis[*cp] = static_cast<std::uint16_t>((lead << 8) | trail);
      }
    }
  }
};

const Tables& tables() {
  static const Tables built;
  return built;
}

}  // namespace

std::string deck_utf8(std::string_view sjis) {
  const Tables& t = tables();
  std::string out;
  out.reserve(sjis.size() + sjis.size() / 2);
  for (std::size_t pos = 0; pos < sjis.size();) {
    const auto byte = static_cast<std::uint8_t>(sjis[pos]);
    if (byte < 0x80) {  // the common case first
      out += static_cast<char>(byte);
      ++pos;
      continue;
    }
    // A lead byte that ends the text or has no usable pair falls through and is escaped alone, so
    // the byte after it is read afresh. A final 0x81 becomes U+F781.
    if (pos + 1 < sjis.size() && sjis::is_lead_byte(byte)) {
      const char32_t cp = t.pair[(byte << 8) | static_cast<std::uint8_t>(sjis[pos + 1])];
      if (cp != 0) {
        append_utf8(out, cp);
        pos += 2;
        continue;
      }
    }
    append_utf8(out, t.single_ok[byte] ? t.single[byte] : kByteEscapeBase + byte);
    ++pos;
  }
  return out;
}

// On a fault `out` keeps what was converted before it, so use it only after true. `utf8` must not
// view `out`, which is cleared first.
bool deck_sjis(std::string_view utf8, std::string& out, std::string& fault) {
  const Tables& t = tables();
  out.clear();
  out.reserve(utf8.size());
  for (std::size_t pos = 0; pos < utf8.size();) {
    const auto first = static_cast<unsigned char>(utf8[pos]);
    if (first < 0x80) {
      out += static_cast<char>(first);
      ++pos;
      continue;
    }
    const std::size_t start = pos;
    const long cp = next_code_point(utf8, pos);
    if (cp < 0) {
      fault = "not valid UTF-8";
      return false;
    }
    if (cp >= 0x10000 || t.to_sjis[cp] == kNone) {
      // Only bytes from 0x80 up are ever escaped, so U+F780 to U+F7FF are turned back and U+F741
      // is not.
      if (cp >= static_cast<long>(kByteEscapeBase) + 0x80 &&
          cp < static_cast<long>(kByteEscapeBase) + 0x100) {
        out += static_cast<char>(cp - kByteEscapeBase);
        continue;
      }
      fault = "\"" + std::string(utf8.substr(start, pos - start)) + "\" has no Shift-JIS form";
      return false;
    }
    const std::uint16_t code = t.to_sjis[cp];
    // A code above 0xFF is a pair, written lead byte first: 0x82A0 gives 82 A0.
    if (code > 0xFF) out += static_cast<char>(code >> 8);
    out += static_cast<char>(code & 0xFF);
  }
  return true;
}

bool valid_utf8(std::string_view utf8) {
  for (std::size_t pos = 0; pos < utf8.size();) {
    if (next_code_point(utf8, pos) < 0) return false;
  }
  return true;
}

}  // namespace kartello
