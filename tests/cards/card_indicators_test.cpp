/*
 * Checks with tables of row texts how a card's row 21 is taken for a picture command and its row
 * 22 for a link. The literals are UTF-8 and are converted to Shift-JIS before each call, as card
 * rows are held in that form. The functions are called directly, with no screen or file involved.
 */
#include "cards/card_indicators.h"

#include <gtest/gtest.h>

#include <limits>

#include "platform/sjis.h"

namespace kartello {
namespace {

struct PictureCase {
  const char* row21;  // UTF-8
  PictureKind kind;
};

// Lower case, upper case and a capital first letter count; mixed forms do not. The word must start
// in the first column but needs no blank after it, so "gloadPIC" is a picture command and " gload"
// is none.
TEST(PictureKind, TakesOnlyTheThreeSpellingsOfEachWord) {
  const PictureCase cases[] = {
      {"gload PIC1", PictureKind::Single}, {"GLOAD", PictureKind::Single},
      {"Gload x", PictureKind::Single},    {"gfile", PictureKind::List},
      {"GFILE", PictureKind::List},        {"Gfile list", PictureKind::List},
      {"gLoad PIC1", PictureKind::None},   {"GFile", PictureKind::None},
      {"gl", PictureKind::None},           {"", PictureKind::None},
      {" gload", PictureKind::None},       {"gloa", PictureKind::None},
      {"ｇｌｏａｄ", PictureKind::None},   {"gloadPIC", PictureKind::Single}};
  for (const PictureCase& c : cases) {
    EXPECT_EQ(picture_kind(sjis::lit(c.row21)), c.kind) << c.row21;
  }
}

struct LinkCase {
  const char* row22;  // UTF-8
  bool link;
  // nullopt means that nothing follows the fifth character; text there that is no number gives 0,
  // as "LINK abc" does.
  std::optional<double> target;
};

TEST(LinkRow, FindsTheWordAndReadsTheTargetAfterFiveCharacters) {
  const LinkCase cases[] = {
      {"LINK 25", true, 25},
      {"link 25", true, 25},
      {"Link 25", true, 25},
      {"LInk 25", false, 25},
      {"               ", false, 0},
      {"", false, std::nullopt},
      {"LINK ", true, std::nullopt},
      {"LINK", true, std::nullopt},
      {"LINK    7  ", true, 7},
      {"LINK 12abc", true, 12},
      {"LINK abc", true, 0},
      {"LINKx999", true, 999},
      {"LINK 2.5", true, 2.5},
      {"LINK 99999999999999999999", true, 1e20},
      {"LINK 1e999", true, std::numeric_limits<double>::max()},
      {"LINK -3", true, -3},
      // Five characters, not bytes: the full-width blank is one character.
      {"LINK　42", true, 42},
  };
  for (const LinkCase& c : cases) {
    const std::string row = sjis::lit(c.row22);
    EXPECT_EQ(is_link_row(row), c.link) << c.row22;
    // The target is read without regard to the word: "LInk 25" is no link row and still yields 25,
    // so a caller has to ask both functions.
    EXPECT_EQ(link_target(row), c.target) << c.row22;
  }
}

}  // namespace
}  // namespace kartello
