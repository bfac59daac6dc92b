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

struct KeyCase {
  char key;
  Shift shift;
  std::u32string_view kana;
};

TEST(KanaLayout, KeysTypeTheirKana) {
  const KeyCase cases[] = {
      // The keys the program's commands and answers rely on.
      {'y', Shift::Off, U"ﾝ"},
      {'n', Shift::Off, U"ﾐ"},
      {'d', Shift::Off, U"ｼ"},
      {'c', Shift::Off, U"ｿ"},
      {'b', Shift::Off, U"ｺ"},
      {'m', Shift::Off, U"ﾓ"},
      {'g', Shift::Off, U"ｷ"},
      {'k', Shift::Off, U"ﾉ"},
      {'l', Shift::Off, U"ﾘ"},
      {'j', Shift::Off, U"ﾏ"},
      {'-', Shift::Off, U"ﾎ"},
      {'^', Shift::Off, U"ﾍ"},
      {'\\', Shift::Off, U"ｰ"},
      {'1', Shift::Off, U"ﾇ"},
      {'0', Shift::Off, U"ﾜ"},
      // Each row's ends and the symbol keys.
      {'q', Shift::Off, U"ﾀ"},
      {'p', Shift::Off, U"ｾ"},
      {'@', Shift::Off, U"ﾞ"},
      {'[', Shift::Off, U"ﾟ"},
      {'a', Shift::Off, U"ﾁ"},
      {';', Shift::Off, U"ﾚ"},
      {':', Shift::Off, U"ｹ"},
      {']', Shift::Off, U"ﾑ"},
      {'z', Shift::Off, U"ﾂ"},
      {',', Shift::Off, U"ﾈ"},
      {'.', Shift::Off, U"ﾙ"},
      {'/', Shift::Off, U"ﾒ"},
      {'_', Shift::Off, U"ﾛ"},
      {'3', Shift::Off, U"ｱ"},
      {'e', Shift::Off, U"ｲ"},
      // Shift gives the small kana and the brackets, and leaves the rest.
      {'3', Shift::On, U"ｧ"},
      {'4', Shift::On, U"ｩ"},
      {'5', Shift::On, U"ｪ"},
      {'6', Shift::On, U"ｫ"},
      {'7', Shift::On, U"ｬ"},
      {'8', Shift::On, U"ｭ"},
      {'9', Shift::On, U"ｮ"},
      {'0', Shift::On, U"ｦ"},
      {'e', Shift::On, U"ｨ"},
      {'z', Shift::On, U"ｯ"},
      {'[', Shift::On, U"｢"},
      {']', Shift::On, U"｣"},
      {',', Shift::On, U"､"},
      {'.', Shift::On, U"｡"},
      {'/', Shift::On, U"･"},
      {'y', Shift::On, U"ﾝ"},
      {'1', Shift::On, U"ﾇ"},
      {'\\', Shift::On, U"ｰ"},
  };
  for (const KeyCase& c : cases) {
    EXPECT_EQ(kana_for_key(c.key, c.shift), byte_of(c.kana))
        << "key '" << c.key << "' shift " << (c.shift == Shift::On);
  }
}

TEST(KanaLayout, OtherKeysHaveNoKana) {
  for (char key : std::string(" \t\r\x1b"
                              "AZ!{~`\x7f",
                              11)) {
    EXPECT_EQ(kana_for_key(key, Shift::Off), std::nullopt) << int(key);
  }
  EXPECT_EQ(kana_for_key('\0', Shift::Off), std::nullopt);
}

TEST(KanaLayout, EveryHalfWidthKanaHasAKey) {
  // The 48 keys, with and without shift, reach all 63 codes 0xA1-0xDF.
  std::set<std::uint8_t> typed;
  for (char key : std::string("1234567890-^\\qwertyuiop@[asdfghjkl;:]zxcvbnm,./_")) {
    for (Shift shift : {Shift::Off, Shift::On}) {
      const auto kana = kana_for_key(key, shift);
      ASSERT_TRUE(kana.has_value()) << key;
      EXPECT_GE(*kana, 0xA1);
      EXPECT_LE(*kana, 0xDF);
      typed.insert(*kana);
    }
  }
  EXPECT_EQ(typed.size(), 0xDF - 0xA1 + 1u);
}

struct TypedCase {
  char typed;
  std::u32string_view kana;
};

TEST(KanaLayout, TypedCharactersFollowTheJisKeyboard) {
  const TypedCase cases[] = {
      {'y', U"ﾝ"},  {'Y', U"ﾝ"}, {'n', U"ﾐ"},  {'N', U"ﾐ"}, {'E', U"ｨ"}, {'Z', U"ｯ"},
      {'#', U"ｧ"},  {')', U"ｮ"}, {'\'', U"ｬ"}, {'=', U"ﾎ"}, {'~', U"ﾍ"}, {'|', U"ｰ"},
      {'\\', U"ｰ"}, {'`', U"ﾞ"}, {'{', U"｢"},  {'}', U"｣"}, {'+', U"ﾚ"}, {'*', U"ｹ"},
      {'<', U"､"},  {'>', U"｡"}, {'?', U"･"},  {'_', U"ﾛ"}, {'!', U"ﾇ"}, {'0', U"ﾜ"},
  };
  for (const TypedCase& c : cases) {
    EXPECT_EQ(kana_for_typed(c.typed), byte_of(c.kana)) << "typed '" << c.typed << "'";
  }
  for (char typed : std::string(" \r\x1b\x7f\x1c", 5)) {
    EXPECT_EQ(kana_for_typed(typed), std::nullopt) << int(typed);
  }
  EXPECT_EQ(kana_for_typed(static_cast<char>(0xB1)), std::nullopt);
}

}  // namespace
}  // namespace kartello::kana
