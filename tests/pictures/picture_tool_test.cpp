/*
 * Drives the built program through a shell to turn images into plane files and back, checking its
 * exit code, its output and the files it leaves. Source images are built in memory, written as PNG
 * and imported; the result is read either from the plane files, joined into colour numbers, or
 * from an exported PNG decoded again. The fitting rules are checked by calling the library
 * directly. Tests that run the program work in a fresh temporary directory, so names and leftovers
 * of one cannot affect another.
 */
#include "pictures/picture_tool.h"

#include <gtest/gtest.h>
#include <png.h>
#include <stb/stb_image.h>
#include <sys/wait.h>
#include <zlib.h>

#include <cmath>
#include <cstdio>
#include <random>

#include "platform/commit_gate.h"
#include "support/program.h"
#include "support/shell_command.h"

namespace kartello {
namespace {

using testing::entries_of;
using testing::read_bytes;
using testing::TempDir;
using testing::write_bytes;

// The eight colours as RGB, by colour number.
std::array<std::uint8_t, 3> rgb_of(int colour) {
  // Bit 1 is blue, bit 2 red and bit 4 green, so colour 6 gives {255, 255, 0} and colour 1 gives
  // {0, 0, 255}.
  return {static_cast<std::uint8_t>(colour & 2 ? 255 : 0),
          static_cast<std::uint8_t>(colour & 4 ? 255 : 0),
          static_cast<std::uint8_t>(colour & 1 ? 255 : 0)};
}

// Encodes in two passes: libpng is asked for the size first, then writes into a buffer of that
// size. A row stride of 0 means the rows are packed without padding, as `rgb` holds them.
std::string png_bytes(const RgbImage& image) {
  png_image png{};
  png.version = PNG_IMAGE_VERSION;
  png.width = static_cast<png_uint_32>(image.width);
  png.height = static_cast<png_uint_32>(image.height);
  png.format = PNG_FORMAT_RGB;
  png_alloc_size_t size = 0;
  // This is a macro that takes the address itself, so it gets `png` and `size` where the call
  // below gets pointers.
  EXPECT_TRUE(png_image_write_get_memory_size(png, size, 0, image.rgb.data(), 0, nullptr));
  std::string bytes(size, '\0');
  EXPECT_TRUE(
      png_image_write_to_memory(&png, bytes.data(), &size, 0, image.rgb.data(), 0, nullptr));
  // The second call sets `size` to the bytes really written; anything beyond them must not reach
  // the file.
  bytes.resize(size);
  return bytes;
}

// Asks for three channels whatever the file holds, so the result compares directly with `rgb`.
// When decoding fails, `rgb` stays empty and the comparisons of the callers fail.
RgbImage decode(const std::string& bytes) {
  int w = 0, h = 0, n = 0;
  stbi_uc* pixels = stbi_load_from_memory(reinterpret_cast<const stbi_uc*>(bytes.data()),
                                          static_cast<int>(bytes.size()), &w, &h, &n, 3);
  RgbImage image{w, h, {}};
  if (pixels) image.rgb.assign(pixels, pixels + static_cast<std::size_t>(w) * h * 3);
  stbi_image_free(pixels);
  return image;
}

// The seed is fixed and the standard defines the numbers of mt19937, so the picture is the same on
// each run. Its channels are only 0 or 255, which is why an import can keep it exactly.
RgbImage eight_colour_image() {
  RgbImage image{640, 400, std::vector<std::uint8_t>(640 * 400 * 3)};
  std::mt19937 random(7);
  for (int y = 0; y < 400; ++y) {
    for (int x = 0; x < 640; ++x) {
      // Blocks with single dots of other colours, up to the last column.
      const int colour = random() % 5 == 0 ? static_cast<int>(random() % 8) : (x / 13 + y / 7) % 8;
      const auto rgb = rgb_of(colour);
      std::copy(rgb.begin(), rgb.end(), image.rgb.begin() + (y * 640 + x) * 3);
    }
  }
  return image;
}

// Smooth colours, as a photograph has them.
RgbImage photo_like_image(int width, int height) {
  RgbImage image{width, height,
                 std::vector<std::uint8_t>(static_cast<std::size_t>(width) * height * 3)};
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const double u = static_cast<double>(x) / width;
      const double v = static_cast<double>(y) / height;
      std::uint8_t* px = image.rgb.data() + (static_cast<std::size_t>(y) * width + x) * 3;
      px[0] = static_cast<std::uint8_t>(255 * u);
      // The sine keeps this between 0.5 and 254.5, and the other two channels stay within 0 to
      // 255, so no cast to a byte overflows.
      px[1] = static_cast<std::uint8_t>(127.5 + 127 * std::sin(6 * v + 3 * u));
      px[2] = static_cast<std::uint8_t>(255 * (1 - v) * (0.5 + 0.5 * std::cos(9 * u)));
    }
  }
  return image;
}

// Reads the names exactly as spelled here, so `name` needs the case the files have on disk. The
// planes are passed as blue, red, green, the order of the colour bits.
std::vector<std::uint8_t> colours_in(const TempDir& dir, const std::string& name) {
  return colours_of(read_bytes(dir / (name + ".B1")), read_bytes(dir / (name + ".R1")),
                    read_bytes(dir / (name + ".G1")));
}

using Result = testing::CommandRun;

// The shell changes into `dir` first, so file names in `args` are relative to it. `args` is not
// quoted here, which lets a case bring its own quotes, and stderr is merged in so that messages
// can be looked for in `output`.
Result kartello(const TempDir& dir, const std::string& args) {
  const std::string command =
      "cd '" + dir.str() + "' && '" + std::string(KARTELLO_BINARY) + "' " + args + " 2>&1";
  return testing::run_command(command);
}

TEST(PictureTool, AnEightColourPictureMakesTheRoundTripExactly) {
  TempDir dir;
  const RgbImage image = eight_colour_image();
  write_bytes(dir / "in.png", png_bytes(image));
  Result r = kartello(dir, "picture import in.png CAT");
  ASSERT_EQ(r.exit_code, 0) << r.output;
  for (const char* plane : {"CAT.B1", "CAT.R1", "CAT.G1"}) {
    // One bit per dot: 640 / 8 = 80 bytes a row, and 80 * 400 = 32000.
    EXPECT_EQ(read_bytes(dir / plane).size(), 32000u) << plane;
  }
  const std::vector<std::uint8_t> colours = colours_in(dir, "CAT");
  for (std::size_t i = 0; i < colours.size(); ++i) {
    // ASSERT stops at the first wrong dot; EXPECT could print a message for each of 256000 dots.
    ASSERT_EQ(rgb_of(colours[i])[0], image.rgb[i * 3]) << i;
    ASSERT_EQ(rgb_of(colours[i])[1], image.rgb[i * 3 + 1]) << i;
    ASSERT_EQ(rgb_of(colours[i])[2], image.rgb[i * 3 + 2]) << i;
  }

  // The files are named CAT, so this also checks that export finds them under a name typed in
  // lower case.
  r = kartello(dir, "picture export cat out.png");
  ASSERT_EQ(r.exit_code, 0) << r.output;
  const RgbImage back = decode(read_bytes(dir / "out.png"));
  EXPECT_EQ(back.width, 640);
  EXPECT_EQ(back.height, 400);
  EXPECT_TRUE(back.rgb == image.rgb);
}

// A dot can only be 0 or 255 in a channel, so single dots differ widely from the photo. What
// dithering must keep is the mean of each channel over a block, and that is what is compared.
TEST(PictureTool, DitheringKeepsTheAverageColourOfEveryBlock) {
  TempDir dir;
  const RgbImage image = photo_like_image(640, 400);
  write_bytes(dir / "photo.png", png_bytes(image));
  ASSERT_EQ(kartello(dir, "picture import photo.png PHOTO").exit_code, 0);
  ASSERT_EQ(kartello(dir, "picture import photo.png FLAT --no-dither").exit_code, 0);
  const std::vector<std::uint8_t> dithered = colours_in(dir, "PHOTO");
  const std::vector<std::uint8_t> flat = colours_in(dir, "FLAT");
  double worst_dithered = 0;
  double worst_flat = 0;
  for (int by = 0; by < 400; by += 32) {
    for (int bx = 0; bx < 640; bx += 32) {
      // 400 is 12 * 32 + 16, so the blocks that start at row 384 are only 16 rows high; 640
      // divides evenly by 32.
      const int h = std::min(32, 400 - by);
      for (int c = 0; c < 3; ++c) {
        double source = 0, with = 0, without = 0;
        for (int y = by; y < by + h; ++y) {
          for (int x = bx; x < bx + 32; ++x) {
            const std::size_t i = static_cast<std::size_t>(y) * 640 + x;
            source += image.rgb[i * 3 + c];
            with += rgb_of(dithered[i])[c];
            without += rgb_of(flat[i])[c];
          }
        }
        // Dividing by the dots of the block turns the sums into a mean error on the 0 to 255
        // scale.
        const double n = 32.0 * h;
        worst_dithered = std::max(worst_dithered, std::abs(with - source) / n);
        worst_flat = std::max(worst_flat, std::abs(without - source) / n);
      }
    }
  }
  EXPECT_LT(worst_dithered, 12.0);
  // This shows that the photo is hard enough: if plain rounding came close too, the limit above
  // would prove nothing about dithering.
  EXPECT_GT(worst_flat, 40.0) << "without dithering the blocks are far off";
}

TEST(PictureTool, AnImageIsFittedIntoTheScreenWithItsAspectKept) {
  const struct {
    int width, height;
    int fitted_width, fitted_height;
  } cases[] = {
      {640, 400, 640, 400}, {1280, 800, 640, 400}, {1000, 400, 640, 256},
      {300, 600, 200, 400}, {10, 10, 400, 400},    {5000, 1, 640, 1},
  };
  // The smaller of 640 / width and 400 / height sets the scale. 1000 x 400 is scaled by 0.64 to
  // 640 x 256, and 10 x 10 grows to 400 x 400. 5000 x 1 would come out at 0.128 rows, yet keeps
  // one.
  for (const auto& c : cases) {
    const auto [w, h] = fitted_size(c.width, c.height);
    EXPECT_EQ(w, c.fitted_width) << c.width << "x" << c.height;
    EXPECT_EQ(h, c.fitted_height) << c.width << "x" << c.height;
  }
  // A wide white image: centred, black above and below.
  RgbImage white{1000, 400, std::vector<std::uint8_t>(1000 * 400 * 3, 255)};
  const PictureColours colours = picture_from_rgb(white, Dither::ErrorDiffusion);
  // The fitted image is 256 rows high, which leaves (400 - 256) / 2 = 72 black rows on each side:
  // white runs from row 72 to row 327.
  EXPECT_EQ(colours[71 * 640 + 320], 0);
  EXPECT_EQ(colours[72 * 640 + 320], 7);
  EXPECT_EQ(colours[327 * 640 + 320], 7);
  EXPECT_EQ(colours[328 * 640 + 320], 0);
}

// A PNG that only says it is `width` x `height`: its header chunk alone.
std::string png_header_only(std::uint32_t width, std::uint32_t height) {
  std::string chunk = "IHDR";
  for (std::uint32_t v : {width, height}) {
    for (int shift = 24; shift >= 0; shift -= 8) chunk += static_cast<char>((v >> shift) & 0xff);
  }
  // The length is given because the bytes contain zeros, at which a plain literal would end.
  chunk += std::string("\x08\x02\x00\x00\x00", 5);
  // A PNG checksum covers the chunk's type and data but not its length, so the length is put in
  // front only afterwards. It is 13: two numbers of 4 bytes and the 5 bytes above.
  const uLong crc =
      crc32(0, reinterpret_cast<const Bytef*>(chunk.data()), static_cast<uInt>(chunk.size()));
  std::string png = "\x89PNG\r\n\x1a\n";
  png += std::string("\x00\x00\x00\x0d", 4) + chunk;
  for (int shift = 24; shift >= 0; shift -= 8) png += static_cast<char>((crc >> shift) & 0xff);
  return png;
}

TEST(PictureTool, BadInputGetsAMessageAndNoPlaneFile) {
  // A name that can be no picture name is a usage error (2), as the other
  // subcommands' operands are; a file that fails is 1.
  const struct {
    const char* args;
    const char* message;
    int exit_code = 1;
  } cases[] = {
      {"picture import missing.png CAT", "there is no image file missing.png"},
      {"picture import notes.txt CAT", "notes.txt is no PNG or JPEG image"},
      {"picture import huge.png CAT", "huge.png is too large: 8000 x 8000 pixels"},
      {"picture import vast.png CAT", "vast.png is too large: 30000 x 30000 pixels"},
      {"picture import anim.gif CAT", "anim.gif is a GIF image; make a PNG of it first"},
      {"picture import cut.png CAT", "cannot decode cut.png"},
      {"picture import in.png PICS/CAT", "holds a path separator", 2},
      {"picture import in.png 'PICS\\CAT'", "holds a path separator", 2},
      {"picture import in.png TOOLONGNAME", "is no DOS file name", 2},
      {"picture import in.png CAT --dir nowhere", "there is no directory nowhere"},
      {"picture import . CAT", ". is a directory, not an image"},
      {"picture export CAT out.png", "there is no plane file CAT.B1"},
      {"picture export PICS/CAT out.png", "must be a name alone", 2},
  };
  // Each case gets its own directory with the same files, so a plane file left by one failure
  // cannot change the next.
  for (const auto& c : cases) {
    TempDir dir;
    const std::string png = png_bytes(eight_colour_image());
    write_bytes(dir / "in.png", png);
    // The first half keeps the signature and the header, so the file is still taken for a PNG and
    // fails only when its pixels are decoded.
    write_bytes(dir / "cut.png", png.substr(0, png.size() / 2));
    write_bytes(dir / "notes.txt", "not a picture\n");
    // No pixel data follows the header, so the size message can only come from a check made before
    // decoding.
    write_bytes(dir / "huge.png", png_header_only(8000, 8000));
    write_bytes(dir / "vast.png", png_header_only(30000, 30000));
    write_bytes(dir / "anim.gif", std::string("GIF89a\x01\x00\x01\x00\x00\x00\x00;", 14));
    const auto before = entries_of(dir.path());
    const Result r = kartello(dir, c.args);
    EXPECT_EQ(r.exit_code, c.exit_code) << c.args << ": " << r.output;
    EXPECT_NE(r.output.find(c.message), std::string::npos) << c.args << ": " << r.output;
    EXPECT_EQ(entries_of(dir.path()), before) << c.args;
  }
}

TEST(PictureTool, PlaneFilesThatExistAreReplacedOnlyWithForce) {
  TempDir dir;
  write_bytes(dir / "in.png", png_bytes(eight_colour_image()));
  // One plane is enough for a refusal, even in another case and with the other two names free.
  write_bytes(dir / "cat.r1", "old");  // the program finds it for CAT
  const auto before = entries_of(dir.path());
  Result r = kartello(dir, "picture import in.png CAT");
  EXPECT_NE(r.exit_code, 0);
  EXPECT_NE(r.output.find("exists already; give --force to replace it"), std::string::npos)
      << r.output;
  EXPECT_EQ(entries_of(dir.path()), before);
  // The listing above compares names only, so the content needs a check of its own.
  EXPECT_EQ(read_bytes(dir / "cat.r1"), "old");

  r = kartello(dir, "picture import in.png CAT --force");
  EXPECT_EQ(r.exit_code, 0) << r.output;
  // The new plane replaces the file under its old spelling; a second CAT.R1 would show in the
  // listing below.
  EXPECT_EQ(read_bytes(dir / "cat.r1").size(), 32000u);
  // Beside the planes, only the lock their commit renames under.
  EXPECT_EQ(entries_of(dir.path()),
            (std::set<std::string>{"in.png", "cat.r1", "CAT.B1", "CAT.G1", CommitGate::kLockName}));
}

TEST(PictureTool, ExportLeavesWhatAShortPlaneFileDoesNotReachBlack) {
  TempDir dir;
  // 16000 bytes at 80 a row cover rows 0 to 199. Red is empty, and green has one byte more than a
  // plane holds, which must not make the export fail.
  write_bytes(dir / "HALF.B1", std::string(16000, '\xff'));
  write_bytes(dir / "HALF.R1", "");
  write_bytes(dir / "HALF.G1", std::string(32000, '\xff') + "\x1a");
  const Result r = kartello(dir, "picture export HALF half.png");
  ASSERT_EQ(r.exit_code, 0) << r.output;
  const RgbImage image = decode(read_bytes(dir / "half.png"));
  ASSERT_EQ(image.rgb.size(), 640u * 400 * 3);
  // Row 100 has blue and green, row 300 green alone.
  EXPECT_EQ(image.rgb[(100 * 640) * 3 + 2], 255) << "cyan above";
  EXPECT_EQ(image.rgb[(100 * 640) * 3 + 1], 255);
  EXPECT_EQ(image.rgb[(300 * 640) * 3 + 2], 0) << "green below";
  EXPECT_EQ(image.rgb[(300 * 640) * 3 + 1], 255);
}

}  // namespace
// Without --dir the plane files go where the cards look for them: after
// the settings' picture prefix (line 10 of NOVASYS.DEF), "\\" (the working
// directory, drive A's root) without a settings file. The 8-character rule
// is for NAME alone.
TEST(PictureTool, PlaneFilesFollowThePicturePrefixOfTheSettings) {
  TempDir dir;
  write_bytes(dir / "in.png", png_bytes(eight_colour_image()));
  Result r = kartello(dir, "picture import in.png CAT");
  ASSERT_EQ(r.exit_code, 0) << r.output;
  EXPECT_EQ(read_bytes(dir / "CAT.B1").size(), 32000u) << "no settings file: \\";

  std::filesystem::create_directory(dir / "pictures");
  std::string settings = testing::reset_settings_bytes();
  // Replaces the last line end that follows a backslash, putting the same line break back so that
  // the later lines keep their numbers. If the settings had no such line, `replace` would throw.
  settings.replace(settings.rfind("\\\r\n"), 3, "\\PICTURES\\LONGNAME\r\n");
  write_bytes(dir / "NOVASYS.DEF", settings);
  r = kartello(dir, "picture import in.png DOG");
  ASSERT_EQ(r.exit_code, 0) << r.output;
  // The prefix's last part is no directory: LONGNAME and DOG join to an 11-character name, while
  // PICTURES is found as the lower-case directory made above.
  EXPECT_EQ(read_bytes(dir / "pictures" / "LONGNAMEDOG.B1").size(), 32000u)
      << "a plain prefix, glued to the name";
  // The DOG planes exist only under the prefix, so export must apply it as well.
  r = kartello(dir, "picture export DOG out.png");
  EXPECT_EQ(r.exit_code, 0) << r.output;
  EXPECT_TRUE(std::filesystem::exists(dir / "out.png"));
  r = kartello(dir, "picture import in.png EMU --dir .");
  ASSERT_EQ(r.exit_code, 0) << r.output;
  EXPECT_TRUE(std::filesystem::exists(dir / "EMU.B1")) << "--dir says otherwise";
}

}  // namespace kartello
