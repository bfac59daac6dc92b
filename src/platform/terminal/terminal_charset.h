#pragma once
// The character set the terminal speaks, taken from the locale: UTF-8, or
// EUC-JP and Shift_JIS, which Japanese users of older terminals still run.
// Keys typed in the last two are converted to UTF-8 before they are decoded;
// curses writes the screen in the locale's set.

#include <iconv.h>

#include <string>
#include <string_view>

namespace kartello {

enum class TerminalCharset { Utf8, EucJp, ShiftJis };

// Sets LC_CTYPE from the environment and returns its character set. Throws
// std::runtime_error with a message naming LANG=C.UTF-8 for any other set.
TerminalCharset charset_from_locale();

// Bytes typed in the locale's character set to UTF-8.
class TypedToUtf8 {
 public:
  explicit TypedToUtf8(TerminalCharset charset);
  ~TypedToUtf8();
  TypedToUtf8(const TypedToUtf8&) = delete;
  TypedToUtf8& operator=(const TypedToUtf8&) = delete;

  // The UTF-8 of `bytes` after what an earlier call left unfinished. A byte
  // that starts no character of the set is dropped and counted in `refused`.
  std::string convert(std::string_view bytes, int& refused);

 private:
  iconv_t converter_ = reinterpret_cast<iconv_t>(-1);  // none for UTF-8
  std::string unfinished_;
};

// UTF-8 as wide characters (code points), whatever the locale.
std::wstring utf8_to_wide(std::string_view utf8);

// What the terminal shows for `c` when the locale's set has no printable
// form of it: the ASCII look-alike of the yen sign and the overline, a
// blank for a half block, and "?" for the rest. `c` itself when it prints.
wchar_t printable_in_locale(wchar_t c);

}  // namespace kartello
