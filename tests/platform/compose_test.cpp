/*
 * Checks how the console's text and graphics layers are merged into one image of 640 x 400 colour
 * numbers, and how that image is written as a PNG. A test draws on a headless console, composes it
 * and compares dots with the glyphs of the test font. Text columns are 8 dots wide and rows 16
 * high, which turns cell positions into the dot positions used here.
 */
#include "platform/compose.h"

#include <gtest/gtest.h>
#include <png.h>

#include <filesystem>

#include "platform/console.h"
#include "platform/console_machine.h"
#include "platform/font.h"
#include "platform/headless/headless_backend.h"
#include "platform/sjis.h"
#include "support/program.h"

namespace kartello {
namespace {

using testing::Machine;

int at(const ComposedImage& image, int x, int y) { return image[y * Console::kWidth + x]; }

// The highest of the 16 bits is the leftmost dot; a half-width glyph is read from the upper 8
// bits, x = 0 to 7.
bool dot(const Glyph& glyph, int x, int y) { return glyph[y] & (0x8000 >> x); }

TEST(Compose, GraphicsThroughThePalette) {
  Machine m;
  m.con.fill_box(0, 0, 639, 399, 1);
  m.con.line(5, 7, 5, 7, 6);
  m.con.set_palette(1, 4);
  ComposedImage image = compose(m.con);
  ASSERT_EQ(image.size(), 640u * 400u);
  // The dot still holds colour 1; the palette turns it into 4 only while composing, so resetting
  // the palette below brings 1 back without drawing again.
  EXPECT_EQ(at(image, 0, 0), 4);  // a blank cell shows the graphics
  EXPECT_EQ(at(image, 5, 7), 6);
  m.con.reset_palette();
  EXPECT_EQ(at(compose(m.con), 0, 0), 1);
}

TEST(Compose, HalfWidthGlyphDotsInTheTextColourOverGraphics) {
  Machine m;
  m.con.fill_box(0, 0, 639, 399, 1);
  m.con.locate(3, 2);
  m.con.set_colour(6);
  m.con.print({"A\\"});
  ComposedImage image = compose(m.con);
  // The backslash is byte 0x5C, which this font draws as a yen sign.
  const Glyph& a = testing::test_font().half_width('A');
  const Glyph& yen = testing::test_font().half_width(0x5C);
  int dots = 0;
  for (int y = 0; y < 16; ++y) {
    for (int x = 0; x < 8; ++x) {
      // Column 3 and row 2 start at dot (24, 32).
      EXPECT_EQ(at(image, 24 + x, 32 + y), dot(a, x, y) ? 6 : 1) << x << "," << y;
      EXPECT_EQ(at(image, 32 + x, 32 + y), dot(yen, x, y) ? 6 : 1) << x << "," << y;
      dots += dot(a, x, y);
    }
  }
  // A blank glyph would pass the loop above without showing that text is drawn.
  EXPECT_GT(dots, 10);
  EXPECT_NE(a, yen);
}

TEST(Compose, FullWidthTextSpansTwoCells) {
  Machine m;
  m.con.locate(10, 5);
  m.con.set_colour(4);
  m.con.print({sjis::lit("漢")});
  ComposedImage image = compose(m.con);
  // The font is asked by JIS code, while the text printed above is Shift-JIS.
  const Glyph& glyph = testing::test_font().full_width(0x3441);
  int right_half_dots = 0;
  for (int y = 0; y < 16; ++y) {
    for (int x = 0; x < 16; ++x) {
      EXPECT_EQ(at(image, 80 + x, 80 + y), dot(glyph, x, y) ? 4 : 0) << x << "," << y;
      if (x >= 8) right_half_dots += dot(glyph, x, y);
    }
  }
  EXPECT_GT(right_half_dots, 5);
}

TEST(Compose, ReversedLabelCellShowsGraphicsThroughItsDots) {
  Machine m;
  m.con.fill_box(0, 0, 639, 399, 2);
  m.con.set_key_label(1, "Copy");
  m.con.set_text_window(1, Labels::Shown);
  ComposedImage image = compose(m.con);
  const Glyph& c = testing::test_font().half_width('C');
  for (int y = 0; y < 16; ++y) {
    for (int x = 0; x < 8; ++x) {
      // In a reversed cell the colours swap roles: the glyph's dots let graphics colour 2 through
      // and the rest is 7. Slot 1 covers columns 4 to 9, so x = 64 is its fifth column and x = 80
      // the gap after it.
      EXPECT_EQ(at(image, 32 + x, 384 + y), dot(c, x, y) ? 2 : 7) << x << "," << y;
      EXPECT_EQ(at(image, 64 + x, 384 + y), 7);  // blank reversed cell of the slot
      EXPECT_EQ(at(image, 80 + x, 384 + y), 2);  // between two slots
    }
  }
}

TEST(Compose, PutGlyphCell) {
  Machine m;
  // 100 and 50 are dots and not multiples of a cell, so the glyph lies across the text grid.
  m.con.put_glyph(100, 50, 0x2D21, 6, 1);  // ①, from the fallback font
  ComposedImage image = compose(m.con);
  const Glyph& glyph = testing::test_font().full_width(0x2D21);
  int dots = 0;
  for (int y = 0; y < 16; ++y) {
    for (int x = 0; x < 16; ++x) {
      EXPECT_EQ(at(image, 100 + x, 50 + y), dot(glyph, x, y) ? 6 : 1);
      dots += dot(glyph, x, y);
    }
  }
  EXPECT_GT(dots, 20);
}

TEST(Compose, ColourRgb) {
  const std::uint32_t expected[] = {0x000000, 0x0000FF, 0xFF0000, 0xFF00FF,
                                    0x00FF00, 0x00FFFF, 0xFFFF00, 0xFFFFFF};
  for (int i = 0; i < 8; ++i) EXPECT_EQ(colour_rgb(i), expected[i]) << i;
  // Numbers above 7 wrap round: 9 gives the colour of 1.
  EXPECT_EQ(colour_rgb(9), expected[1]);
}

TEST(Compose, PngIsWrittenAndReadsBack) {
  Machine m;
  m.con.fill_box(0, 0, 639, 399, 5);
  // One dot of another colour in the last corner shows that the rows are written neither flipped
  // nor cut short.
  m.con.fill_box(639, 399, 639, 399, 3);
  testing::TempDir dir;
  const auto path = dir / "compose.png";
  write_png(compose(m.con), path.string());

  png_image png{};
  png.version = PNG_IMAGE_VERSION;
  ASSERT_TRUE(png_image_begin_read_from_file(&png, path.c_str())) << png.message;
  EXPECT_EQ(png.width, 640u);
  EXPECT_EQ(png.height, 400u);
  png.format = PNG_FORMAT_RGB;
  std::vector<std::uint8_t> rgb(PNG_IMAGE_SIZE(png));
  ASSERT_TRUE(png_image_finish_read(&png, nullptr, rgb.data(), 0, nullptr)) << png.message;
  EXPECT_EQ(rgb[0], 0x00);
  EXPECT_EQ(rgb[1], 0xFF);
  EXPECT_EQ(rgb[2], 0xFF);
  std::size_t last = rgb.size() - 3;
  EXPECT_EQ(rgb[last], 0xFF);
  EXPECT_EQ(rgb[last + 1], 0x00);
  EXPECT_EQ(rgb[last + 2], 0xFF);

  EXPECT_THROW(write_png(compose(m.con), "/nonexistent-dir/x.png"), std::runtime_error);
}

}  // namespace
}  // namespace kartello
