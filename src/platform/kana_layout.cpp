#include "platform/kana_layout.h"

#include <string_view>

namespace kartello::kana {
namespace {

// One row of keys: what each types unshifted and shifted without the kana
// lock on a JIS keyboard, then its kana unshifted and shifted. A shifted
// character of '\0' means the key types no character with shift (the 0 key).
struct KeyRow {
  std::string_view plain;
  std::string_view shifted;
  std::u32string_view kana;
  std::u32string_view kana_shifted;
};

constexpr KeyRow kRows[] = {
    {"1234567890-^\\", std::string_view("!\"#$%&'()\0=~|", 13), U"ﾇﾌｱｳｴｵﾔﾕﾖﾜﾎﾍｰ", U"ﾇﾌｧｩｪｫｬｭｮｦﾎﾍｰ"},
    {"qwertyuiop@[", "QWERTYUIOP`{", U"ﾀﾃｲｽｶﾝﾅﾆﾗｾﾞﾟ", U"ﾀﾃｨｽｶﾝﾅﾆﾗｾﾞ｢"},
    {"asdfghjkl;:]", "ASDFGHJKL+*}", U"ﾁﾄｼﾊｷｸﾏﾉﾘﾚｹﾑ", U"ﾁﾄｼﾊｷｸﾏﾉﾘﾚｹ｣"},
    {"zxcvbnm,./_", "ZXCVBNM<>?_", U"ﾂｻｿﾋｺﾐﾓﾈﾙﾒﾛ", U"ｯｻｿﾋｺﾐﾓ､｡･ﾛ"},
};

constexpr bool rows_agree() {
  for (const KeyRow& row : kRows) {
    if (row.shifted.size() != row.plain.size() || row.kana.size() != row.plain.size() ||
        row.kana_shifted.size() != row.plain.size()) {
      return false;
    }
  }
  return true;
}
static_assert(rows_agree(), "every key of the layout needs its four characters");

// Half-width katakana U+FF61-U+FF9F are the bytes 0xA1-0xDF in order.
constexpr std::uint8_t to_byte(char32_t halfwidth) {
  return static_cast<std::uint8_t>(halfwidth - 0xFF61 + 0xA1);
}

}  // namespace

std::optional<std::uint8_t> kana_for_typed(char typed) {
  if (typed == '\0') return std::nullopt;
  for (const KeyRow& row : kRows) {
    if (const auto at = row.plain.find(typed); at != std::string_view::npos) {
      return to_byte(row.kana[at]);
    }
  }
  for (const KeyRow& row : kRows) {
    if (const auto at = row.shifted.find(typed); at != std::string_view::npos) {
      return to_byte(row.kana_shifted[at]);
    }
  }
  return std::nullopt;
}

std::string with_kana_lock(std::string sjis, KanaLock lock) {
  if (lock == KanaLock::On && sjis.size() == 1) {
    if (const auto kana = kana_for_typed(sjis[0])) return std::string(1, static_cast<char>(*kana));
  }
  return sjis;
}

}  // namespace kartello::kana
