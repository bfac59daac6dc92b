#include "platform/kana_layout.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <string>

namespace kartello::kana {
namespace {

// Half-width katakana as written here in UTF-8, to the byte they stand for.
std::uint8_t byte_of(std::u32string_view kana) {
  return static_cast<std::uint8_t>(kana.at(0) - 0xFF61 + 0xA1);
}

struct TypedCase {
  char typed;
  std::u32string_view kana;
};

// The character a key types with the lock off names the key, as in the
// terminal, which learns nothing else.
TEST(KanaLayout, TypedCharactersFollowTheJisKeyboard) {
  const TypedCase cases[] = {
      // The keys the program's commands and answers rely on.
      {'y', U"ﾝ"},
      {'n', U"ﾐ"},
      {'d', U"ｼ"},
      {'c', U"ｿ"},
      {'b', U"ｺ"},
      {'m', U"ﾓ"},
      {'g', U"ｷ"},
      {'k', U"ﾉ"},
      {'l', U"ﾘ"},
      {'j', U"ﾏ"},
      {'-', U"ﾎ"},
      {'^', U"ﾍ"},
      {'1', U"ﾇ"},
      {'0', U"ﾜ"},
      // Each row's ends and the symbol keys.
      {'q', U"ﾀ"},
      {'p', U"ｾ"},
      {'@', U"ﾞ"},
      {'[', U"ﾟ"},
      {'a', U"ﾁ"},
      {';', U"ﾚ"},
      {':', U"ｹ"},
      {']', U"ﾑ"},
      {'z', U"ﾂ"},
      {',', U"ﾈ"},
      {'.', U"ﾙ"},
      {'/', U"ﾒ"},
      {'3', U"ｱ"},
      {'e', U"ｲ"},
      {'\\', U"ｰ"},
      // Shifted characters give the small kana and the brackets.
      {'Y', U"ﾝ"},
      {'N', U"ﾐ"},
      {'E', U"ｨ"},
      {'Z', U"ｯ"},
      {'#', U"ｧ"},
      {'$', U"ｩ"},
      {'%', U"ｪ"},
      {'&', U"ｫ"},
      {'\'', U"ｬ"},
      {'(', U"ｭ"},
      {')', U"ｮ"},
      {'=', U"ﾎ"},
      {'~', U"ﾍ"},
      {'|', U"ｰ"},
      {'`', U"ﾞ"},
      {'{', U"｢"},
      {'}', U"｣"},
      {'+', U"ﾚ"},
      {'*', U"ｹ"},
      {'<', U"､"},
      {'>', U"｡"},
      {'?', U"･"},
      {'_', U"ﾛ"},
      {'!', U"ﾇ"},
  };
  for (const TypedCase& c : cases) {
    EXPECT_EQ(kana_for_typed(c.typed), byte_of(c.kana)) << "typed '" << c.typed << "'";
  }
  for (char typed : std::string(" \t\r\x1b\x7f\x1c", 6)) {
    EXPECT_EQ(kana_for_typed(typed), std::nullopt) << int(typed);
  }
  EXPECT_EQ(kana_for_typed('\0'), std::nullopt);
  EXPECT_EQ(kana_for_typed(static_cast<char>(0xB1)), std::nullopt);
}

TEST(KanaLayout, EveryHalfWidthKanaButWoHasATypedCharacter) {
  // Shift 0 types ｦ on the PC-98 but no character on a PC keyboard; an input
  // method still types it.
  std::set<std::uint8_t> typed;
  for (int c = 0x21; c < 0x7F; ++c) {
    if (const auto kana = kana_for_typed(static_cast<char>(c))) typed.insert(*kana);
  }
  EXPECT_EQ(typed.size(), 0xDF - 0xA1);
  EXPECT_EQ(typed.count(byte_of(U"ｦ")), 0u);
}

}  // namespace
}  // namespace kartello::kana
