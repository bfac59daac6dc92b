/*
 * Settles which character set the terminal uses, then converts around it: typed bytes become
 * UTF-8, and UTF-8 becomes wide characters, with substitutes for those the locale cannot print.
 * The locale must be set first, since both the iconv source set and wcwidth depend on it. Only
 * typed input carries state between calls: the bytes of a character cut off at the end.
 */
#include "platform/terminal/terminal_charset.h"

#include <langinfo.h>

#include <cerrno>
#include <clocale>
#include <cstring>
#include <cwchar>
#include <stdexcept>

namespace kartello {

TerminalCharset charset_from_locale() {
  // A program starts in the "C" locale, so without this call nl_langinfo would not report the
  // user's set.
  std::setlocale(LC_CTYPE, "");
  const std::string codeset = nl_langinfo(CODESET);
  if (codeset == "UTF-8") return TerminalCharset::Utf8;
  if (codeset == "EUC-JP" || codeset == "EUC-JP-MS") return TerminalCharset::EucJp;
  if (codeset == "SHIFT_JIS" || codeset == "SJIS" || codeset == "CP932" ||
      codeset == "WINDOWS-31J") {
    return TerminalCharset::ShiftJis;
  }
  throw std::runtime_error("the locale's character set (" + codeset +
                           ") cannot show Japanese; run Kartello under a UTF-8 locale, for "
                           "example LANG=C.UTF-8, or under EUC-JP or Shift_JIS");
}

TypedToUtf8::TypedToUtf8(TerminalCharset charset) {
  if (charset == TerminalCharset::Utf8) return;
  converter_ = iconv_open("UTF-8", nl_langinfo(CODESET));
  if (converter_ == reinterpret_cast<iconv_t>(-1)) {
    throw std::runtime_error(std::string("cannot convert keys typed in ") + nl_langinfo(CODESET) +
                             ": " + std::strerror(errno));
  }
}

TypedToUtf8::~TypedToUtf8() {
  if (converter_ != reinterpret_cast<iconv_t>(-1)) iconv_close(converter_);
}

std::string TypedToUtf8::convert(std::string_view bytes, int& refused) {
  refused = 0;
  if (converter_ == reinterpret_cast<iconv_t>(-1)) return std::string(bytes);
  unfinished_.append(bytes);
  std::string out;
  char* in = unfinished_.data();
  std::size_t in_left = unfinished_.size();
  while (in_left > 0) {
    char buffer[256];
    char* to = buffer;
    std::size_t to_left = sizeof buffer;
    const std::size_t done = iconv(converter_, &in, &in_left, &to, &to_left);
    out.append(buffer, static_cast<std::size_t>(to - buffer));
    if (done != static_cast<std::size_t>(-1)) break;
    // The buffer is full, but iconv has advanced `in` and `in_left`, so the next round resumes
    // there.
    if (errno == E2BIG) continue;
    if (errno == EINVAL) break;  // the rest of a character is still to come
    ++refused;                   // EILSEQ
    ++in;
    --in_left;
    // Returns the converter to its initial state before it reads on past the dropped byte.
    iconv(converter_, nullptr, nullptr, nullptr, nullptr);
  }
  // Keeps only the unread tail: with 5 bytes held and 1 left, the first 4 go.
  unfinished_.erase(0, unfinished_.size() - in_left);
  return out;
}

std::wstring utf8_to_wide(std::string_view utf8) {
  std::wstring out;
  for (std::size_t i = 0; i < utf8.size();) {
    const auto lead = static_cast<unsigned char>(utf8[i]);
    const int length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    // Strips the length bits from the lead: for E3 81 82 the mask is 0x0F, leaving 3, and the loop
    // below builds 0x3042.
    char32_t c = length == 1 ? lead : lead & (0x3F >> (length - 1));
    // A character cut off at the end is dropped.
    if (i + length > utf8.size()) break;
    for (int k = 1; k < length; ++k)
      c = (c << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
    out += static_cast<wchar_t>(c);
    i += static_cast<std::size_t>(length);
  }
  return out;
}

wchar_t printable_in_locale(wchar_t c) {
  if (wcwidth(c) >= 0) return c;
  switch (c) {
    case L'¥':
      return L'\\';
    case L'‾':
      return L'~';
    case L'▀':
      return L' ';
    default:
      return L'?';
  }
}

}  // namespace kartello
