/*
 * Pins down the Shift-JIS conversions and the number formatting and parsing by tables of exact
 * expected values. Codes are taken both ways between UTF-8, JIS and Shift-JIS, and bytes or
 * characters without a counterpart must give the documented fallback. The number tests set the two
 * display forms side by side and then compare parsing of a leading number with parsing of the
 * whole text.
 */
#include "platform/sjis.h"

#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>

#include "platform/number_format.h"

namespace kartello {
namespace {

TEST(Sjis, JisAndShiftJisConvertBothWays) {
  struct Case {
    const char* utf8;
    std::uint16_t jis;
  };
  const Case cases[] = {
      {"あ", 0x2422}, {"　", 0x2121}, {"亜", 0x3021}, {"漢", 0x3441},
      {"ー", 0x213C}, {"①", 0x2D21},  {"熙", 0x7426},
  };
  for (const Case& c : cases) {
    std::string bytes = *sjis::from_utf8(c.utf8);
    // Stops the test here, since the next line reads bytes[1].
    ASSERT_EQ(bytes.size(), 2u) << c.utf8;
    EXPECT_EQ(sjis::to_jis(bytes[0], bytes[1]), c.jis) << c.utf8;
    EXPECT_EQ(sjis::from_jis(c.jis), bytes) << c.utf8;
  }
  // The high byte 0x12 lies below 0x21, the first valid row, so the answer is an empty string.
  EXPECT_EQ(sjis::from_jis(0x1234), "");
}

TEST(Sjis, EveryJisCodeRoundTrips) {
  for (int row = 0x21; row <= 0x7E; ++row) {
    for (int cell = 0x21; cell <= 0x7E; ++cell) {
      // The row is the high byte: row 0x29 and cell 0x21 give 0x2921. Codes without a character
      // are covered too, as the conversion is pure arithmetic.
      auto jis = static_cast<std::uint16_t>(row << 8 | cell);
      std::string bytes = sjis::from_jis(jis);
      ASSERT_TRUE(sjis::is_lead_byte(bytes[0])) << std::hex << jis;
      ASSERT_EQ(sjis::to_jis(bytes[0], bytes[1]), jis) << std::hex << jis;
    }
  }
}

TEST(Sjis, Utf8Conversions) {
  EXPECT_EQ(sjis::from_utf8("Aあｱ"), std::string("A\x82\xA0\xB1"));
  EXPECT_EQ(sjis::from_utf8("ﾝﾟ｡"), std::string("\xDD\xDF\xA1"));
  EXPECT_EQ(sjis::to_utf8("A\x82\xA0\xB1\xDF"), "Aあｱﾟ");
  // 0x5C and 0x7E stay backslash and tilde, not the yen sign and overline.
  EXPECT_EQ(sjis::to_utf8("\\~"), "\\~");
  // Characters without a Shift-JIS form are refused, never stored as "?".
  EXPECT_EQ(sjis::from_utf8("a😀"), std::nullopt);
  EXPECT_EQ(sjis::from_utf8("한"), std::nullopt);
  EXPECT_EQ(sjis::from_utf8("\xFF"), std::nullopt);
  // Bytes that are no character show as "?".
  EXPECT_EQ(sjis::to_utf8("\x80\xFD\x82"), "???");
  // A lead byte with a valid trail byte is one character even when unassigned, so the pair gives a
  // single mark.
  EXPECT_EQ(sjis::to_utf8("\x85\x40"), "?");
}

TEST(Sjis, CharacterRules) {
  const std::string text = "a" + sjis::lit("漢字") + "b";
  // Six bytes, 1 + 2 + 2 + 1, make four characters.
  EXPECT_EQ(sjis::char_count(text), 4u);
  EXPECT_EQ(sjis::char_length(text, 1), 2u);
  // A lead byte at the end of the text counts as one byte, so stepping by this length stays inside
  // the string.
  EXPECT_EQ(sjis::char_length("\x82", 0), 1u);
  EXPECT_EQ(sjis::first_chars(text, 2), "a" + sjis::lit("漢"));
  EXPECT_EQ(sjis::first_chars(text, 10), text);
  EXPECT_FALSE(sjis::is_lead_byte(0xA1));
  EXPECT_TRUE(sjis::is_lead_byte(0xE0));
  EXPECT_FALSE(sjis::is_lead_byte(0xFD));
}

TEST(Sjis, LiteralsAndUnicode) {
  EXPECT_EQ(sjis::lit("ページ"), *sjis::from_utf8("ページ"));
  EXPECT_THROW(sjis::lit("😀"), std::logic_error);
  EXPECT_EQ(sjis::to_unicode("A"), U'A');
  // Half-width katakana run in parallel from 0xA1 and U+FF61: 0xB1 is 0x10 further on, hence
  // U+FF71.
  EXPECT_EQ(sjis::to_unicode("\xB1"), U'\uFF71');
  EXPECT_EQ(sjis::to_unicode(sjis::lit("①")), U'\u2460');
  EXPECT_EQ(sjis::to_unicode("\x80"), std::nullopt);
  EXPECT_EQ(sjis::to_unicode(""), std::nullopt);
}

TEST(NumberFormat, DisplayForm) {
  struct Case {
    double value;
    const char* shown;
  };
  // A blank stands in the sign's place unless the value is negative, a blank follows, and the zero
  // before the point is dropped. One third is cut to seven digits.
  const Case cases[] = {{12, " 12 "},
                        {-5, "-5 "},
                        {0, " 0 "},
                        {0.5, " .5 "},
                        {-0.25, "-.25 "},
                        {999999, " 999999 "},
                        {1.0 / 3, " .3333333 "},
                        {1234567, " 1234567 "},
                        {-0.0, " 0 "}};
  for (const Case& c : cases) EXPECT_EQ(display_number(c.value), c.shown) << c.value;
}

TEST(NumberFormat, DisplayFormWithEveryDigit) {
  struct Case {
    double value;
    const char* shown;
  };
  // 2.0000001 needs eight digits and keeps them all, and neither 1e20 nor 1e-7 turns to an
  // exponent.
  const Case cases[] = {{25, " 25 "},
                        {1234567890, " 1234567890 "},
                        {123456789, " 123456789 "},
                        {2.0000001, " 2.0000001 "},
                        {-0.25, "-.25 "},
                        {1e20, " 100000000000000000000 "},
                        {1e-7, " .0000001 "},
                        {0, " 0 "},
                        {-0.0, " 0 "}};
  for (const Case& c : cases) EXPECT_EQ(display_number_exact(c.value), c.shown) << c.value;
}

TEST(NumberFormat, Parsing) {
  // This is 1E-401, too small for a double although no exponent is written.
  const std::string tiny_fraction = "0." + std::string(400, '0') + "1";
  // This is 1E400 times 1E-5, so 1E395: the small exponent does not bring it back into range.
  const std::string huge_integer_small_exponent = "1" + std::string(400, '0') + "E-5";
  struct Case {
    const char* text;
    std::optional<double> leading;
    // Empty unless the entire text is a number: "12E" leads with 12 but has an exponent without
    // digits.
    std::optional<double> whole;
  };
  const Case cases[] = {
      {"12", 12, 12},
      {"  -3.5 ", -3.5, -3.5},
      {".5", 0.5, 0.5},
      {"12abc", 12, std::nullopt},
      {"", std::nullopt, std::nullopt},
      {"-", std::nullopt, std::nullopt},
      {"abc", std::nullopt, std::nullopt},
      {"1E3", 1000, 1000},
      {"12E", 12, std::nullopt},
      {"+7", 7, 7},
      {"3.", 3, 3},
      // Beyond the range of a double: too large is infinite, too small is 0,
      // however the digits and the exponent share the size.
      {"1E999", HUGE_VAL, HUGE_VAL},
      {"-1E999", -HUGE_VAL, -HUGE_VAL},
      {"1E-999", 0, 0},
      {".0001E400", HUGE_VAL, HUGE_VAL},
      {tiny_fraction.c_str(), 0, 0},
      {huge_integer_small_exponent.c_str(), HUGE_VAL, HUGE_VAL},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(parse_leading_number(c.text), c.leading) << c.text;
    EXPECT_EQ(parse_number(c.text), c.whole) << c.text;
  }
}

}  // namespace
}  // namespace kartello
