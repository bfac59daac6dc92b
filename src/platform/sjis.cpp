/*
 * Converts between Shift-JIS (as CP932), UTF-8, JIS codes and Unicode code points, and walks
 * Shift-JIS text by whole characters. ASCII and half-width katakana are mapped by arithmetic when
 * decoding, while two-byte characters go through iconv and a cache. The text walkers share
 * char_length, so they agree on where a character ends. The caches and converters are
 * function-local statics that live until the program ends and are not locked for use by several
 * threads.
 */
#include "platform/sjis.h"

#include <iconv.h>

#include <algorithm>
#include <cerrno>
#include <stdexcept>
#include <unordered_map>

namespace kartello::sjis {

namespace {

constexpr std::uint8_t kKatakanaFirst = 0xA1;
constexpr std::uint8_t kKatakanaLast = 0xDF;
constexpr char32_t kHalfWidthKatakanaBase = 0xFF61;

bool is_katakana_byte(std::uint8_t byte) { return byte >= kKatakanaFirst && byte <= kKatakanaLast; }

// One iconv conversion descriptor per direction, opened on first use and kept
// for the whole run.
class Converter {
 public:
  Converter(const char* to, const char* from) : cd_(iconv_open(to, from)) {
    if (cd_ == reinterpret_cast<iconv_t>(-1)) {
      throw std::runtime_error(std::string("iconv cannot convert ") + from + " to " + to);
    }
  }
  ~Converter() { iconv_close(cd_); }
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;

  // The whole of `in` converted, or nullopt when any part of it cannot be.
  std::optional<std::string> convert(std::string_view in) {
    // Resets the shared descriptor, since a conversion that failed earlier may have left it in a
    // partial state.
    iconv(cd_, nullptr, nullptr, nullptr, nullptr);
    // Four output bytes per input byte is ample for both directions, and the extra 16 leave room
    // for very short input.
    std::string buffer(in.size() * 4 + 16, '\0');
    char* in_ptr = const_cast<char*>(in.data());
    std::size_t in_left = in.size();
    char* out_ptr = buffer.data();
    std::size_t out_left = buffer.size();
    // An invalid, unmappable or cut-off character lands here, and the output converted so far is
    // dropped.
    if (iconv(cd_, &in_ptr, &in_left, &out_ptr, &out_left) == static_cast<std::size_t>(-1)) {
      return std::nullopt;
    }
    // A call without input flushes anything iconv still holds back, which must happen before the
    // length is taken.
    if (iconv(cd_, nullptr, nullptr, &out_ptr, &out_left) == static_cast<std::size_t>(-1)) {
      return std::nullopt;
    }
    buffer.resize(buffer.size() - out_left);
    return buffer;
  }

 private:
  iconv_t cd_;
};

Converter& to_cp932() {
  static Converter converter("CP932", "UTF-8");
  return converter;
}

Converter& from_cp932() {
  static Converter converter("UTF-8", "CP932");
  return converter;
}

// Decodes the first character only and expects well-formed UTF-8, as iconv produces. The lead byte
// gives the length and the top bits, and each further byte adds six: E3 81 82 gives 3, then 0xC1,
// then 0x3042.
std::optional<char32_t> decode_utf8(std::string_view utf8) {
  if (utf8.empty()) return std::nullopt;
  auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(utf8[i]); };
  std::uint8_t first = byte(0);
  std::size_t length = first < 0x80 ? 1 : first < 0xE0 ? 2 : first < 0xF0 ? 3 : 4;
  if (utf8.size() < length) return std::nullopt;
  char32_t cp = length == 1   ? first
                : length == 2 ? first & 0x1F
                : length == 3 ? first & 0x0F
                              : first & 0x07;
  for (std::size_t i = 1; i < length; ++i) cp = (cp << 6) | (byte(i) & 0x3F);
  return cp;
}

// Two-byte characters converted to UTF-8, remembered: the text dump and the
// font fallback ask for the same few characters again and again.
const std::string* two_byte_utf8(std::uint8_t lead, std::uint8_t trail) {
  // Failed conversions are stored too, as nullopt, so a bad pair reaches iconv only once. The
  // returned pointer stays valid because entries are never erased and rehashing does not move
  // them.
  static std::unordered_map<std::uint16_t, std::optional<std::string>> cache;
  std::uint16_t key = static_cast<std::uint16_t>(lead << 8 | trail);
  auto it = cache.find(key);
  if (it == cache.end()) {
    const char bytes[2] = {static_cast<char>(lead), static_cast<char>(trail)};
    it = cache.emplace(key, from_cp932().convert(std::string_view(bytes, 2))).first;
  }
  return it->second ? &*it->second : nullptr;
}

}  // namespace

// The code point's size picks one to four bytes: 0xFF71 is below 0x10000 and becomes EF BD B1.
void append_utf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

bool is_lead_byte(std::uint8_t byte) {
  return (byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC);
}

std::size_t char_length(std::string_view text, std::size_t pos) {
  // A lead byte at the very end of the text counts as one byte, so callers never step past the
  // end. The trail byte's value is not checked.
  if (pos + 1 < text.size() && is_lead_byte(static_cast<std::uint8_t>(text[pos]))) return 2;
  return 1;
}

std::string first_chars(std::string_view text, std::size_t count) {
  std::size_t pos = 0;
  for (std::size_t n = 0; n < count && pos < text.size(); ++n) pos += char_length(text, pos);
  return std::string(text.substr(0, pos));
}

std::size_t char_count(std::string_view text) {
  std::size_t count = 0;
  for (std::size_t pos = 0; pos < text.size(); pos += char_length(text, pos)) ++count;
  return count;
}

// One byte equals one column here, so the size of the result is its width. A two-byte character
// that would cross the limit is left out whole: a one-byte character followed by a two-byte one,
// clipped to 2 columns, gives just the first. A negative width counts as 0.
std::string clip_to_cols(std::string_view text, int cols) {
  std::string shown;
  for (std::size_t pos = 0; pos < text.size();) {
    const std::size_t length = char_length(text, pos);
    if (shown.size() + length > static_cast<std::size_t>(std::max(cols, 0))) break;
    // Control bytes become blanks, so that each still fills its column.
    if (length == 1 && static_cast<unsigned char>(text[pos]) < 0x20) {
      shown += ' ';
    } else {
      shown.append(text.substr(pos, length));
    }
    pos += length;
  }
  return shown;
}

// Each lead byte covers two JIS rows of 94 cells, and the trail byte tells which: from 0x9F up it
// is the second. For 88 9F the row starts as 7 * 2 + 0x21 = 0x2F, moves to 0x30, and the cell is
// 0x21, giving 0x3021. Expects a valid pair; nothing is checked.
std::uint16_t to_jis(std::uint8_t lead, std::uint8_t trail) {
  // Closes the gap between the lead ranges, so that 0xE0 follows directly on 0x9F.
  int row = lead >= 0xE0 ? lead - 0x40 : lead;
  row = (row - 0x81) * 2 + 0x21;
  int cell = trail;
  if (cell >= 0x9F) {
    row += 1;
    cell = cell - 0x9F + 0x21;
  } else {
    // Trail bytes skip 0x7F, so those above it move down by one: 0x80 gives cell 0x60.
    if (cell >= 0x80) cell -= 1;
    cell = cell - 0x40 + 0x21;
  }
  return static_cast<std::uint16_t>((row & 0xFF) << 8 | (cell & 0xFF));
}

// The inverse of to_jis: 0x3021 gives 88 9F again. A row or cell outside 0x21 to 0x7E yields an
// empty string.
std::string from_jis(std::uint16_t jis) {
  int row = jis >> 8;
  int cell = jis & 0xFF;
  if (row < 0x21 || row > 0x7E || cell < 0x21 || cell > 0x7E) return {};
  int lead = ((row - 0x21) >> 1) + 0x81;
  if (lead > 0x9F) lead += 0x40;
  int trail;
  // Odd rows are the first of a lead byte's pair and use the low trail bytes, stepping over 0x7F;
  // even rows start at 0x9F.
  if (row & 1) {
    trail = cell - 0x21 + 0x40;
    if (trail >= 0x7F) ++trail;
  } else {
    trail = cell - 0x21 + 0x9F;
  }
  return {static_cast<char>(lead), static_cast<char>(trail)};
}

std::optional<std::string> from_utf8(std::string_view utf8) { return to_cp932().convert(utf8); }

std::string to_utf8(std::string_view sjis) {
  std::string out;
  out.reserve(sjis.size() * 2);
  for (std::size_t pos = 0; pos < sjis.size();) {
    std::size_t length = char_length(sjis, pos);
    auto byte = static_cast<std::uint8_t>(sjis[pos]);
    if (length == 2) {
      const std::string* converted = two_byte_utf8(byte, static_cast<std::uint8_t>(sjis[pos + 1]));
      // A pair without a conversion becomes a single question mark, so unlike from_utf8 this
      // direction never rejects the text.
      out += converted ? *converted : "?";
    } else if (byte < 0x80) {
      out += static_cast<char>(byte);
    } else if (is_katakana_byte(byte)) {
      // Half-width katakana lie in the same order in both codes: 0xB1 is 0x10 past the first and
      // becomes 0xFF71.
      append_utf8(out, kHalfWidthKatakanaBase + (byte - kKatakanaFirst));
    } else {
      out += '?';
    }
    pos += length;
  }
  return out;
}

std::string lit(std::string_view utf8) {
  static std::unordered_map<std::string, std::string> cache;
  std::string key(utf8);
  auto it = cache.find(key);
  if (it != cache.end()) return it->second;
  std::optional<std::string> converted = from_utf8(utf8);
  // Text that cannot be converted is treated as a programming error, hence logic_error; only
  // successful conversions enter the cache.
  if (!converted) throw std::logic_error("literal without a Shift-JIS form: " + key);
  return cache.emplace(std::move(key), std::move(*converted)).first->second;
}

// Takes exactly one character. An empty, longer or unmappable argument gives nullopt rather than a
// substitute, and so does a lead byte on its own.
std::optional<char32_t> to_unicode(std::string_view sjis_char) {
  if (sjis_char.empty()) return std::nullopt;
  auto byte = static_cast<std::uint8_t>(sjis_char[0]);
  if (sjis_char.size() == 1) {
    if (byte < 0x80) return byte;
    if (is_katakana_byte(byte)) return kHalfWidthKatakanaBase + (byte - kKatakanaFirst);
    return std::nullopt;
  }
  if (sjis_char.size() != 2 || !is_lead_byte(byte)) return std::nullopt;
  const std::string* converted = two_byte_utf8(byte, static_cast<std::uint8_t>(sjis_char[1]));
  if (!converted) return std::nullopt;
  return decode_utf8(*converted);
}

}  // namespace kartello::sjis
