#include "pictures/picture_name.h"

#include <gtest/gtest.h>

#include "platform/sjis.h"

namespace kartello {
namespace {

TEST(SinglePictureName, KeepsTheWholeNameAndDropsOnlyWhatCannotEndIt) {
  const struct {
    std::string row21;
    std::optional<std::string> name;
  } cases[] = {
      {"gload \"CAT\"", "CAT"},    {"gload CAT", "CAT"},
      {"gload (CAT)", "CAT"},      {"gload [CAT]", "CAT"},
      {"gload <CAT>", "CAT"},      {"gload 'CAT'", "CAT"},
      {"gload CAT.", "CAT"},       {"gload CAT\"", "CAT"},
      {"gload CAT;", "CAT"},       {"Gload  PICS\\CAT", "PICS\\CAT"},
      {"GLOAD   CAT   ", "CAT"},   {"gload C", "C"},
      {"gload \"CAT)", "\"CAT"},  // no matching pair: only the last character goes
      {"gloadXCAT", "CAT"},       // the sixth character is no part of the name
      {"gload", std::nullopt},     {"gload ", std::nullopt},
      {"gload    ", std::nullopt}, {"gload \"\"", std::nullopt},
      {"gload .", std::nullopt},   {"gload ()", std::nullopt},
      {"gl", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(single_picture_name(c.row21), c.name) << c.row21;
  }
}

TEST(SinglePictureName, NeverSplitsATwoByteCharacter) {
  using sjis::lit;
  // The second byte of "ゾ" is that of "]": the name ends in "ゾ", not in "]".
  EXPECT_EQ(single_picture_name("gload " + lit("ゾ")), lit("ゾ"));
  EXPECT_EQ(single_picture_name("gload [" + lit("ゾ")), "[" + lit("ゾ"));
  EXPECT_EQ(single_picture_name("gload " + lit("猫") + "."), lit("猫"));
  // A two-byte sixth character goes as a whole.
  EXPECT_EQ(single_picture_name("gload" + lit("　") + "CAT"), "CAT");
}

}  // namespace
}  // namespace kartello
