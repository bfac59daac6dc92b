#include "platform/compose.h"

#include <png.h>

#include <stdexcept>

#include "platform/console.h"
#include "platform/font.h"
#include "platform/output_file.h"
#include "platform/sjis.h"

namespace kartello {

namespace {

constexpr int kCellWidth = 8;
constexpr int kCellHeight = 16;

// Draws `width` dots (8 or 16) of one glyph, starting at dot `first_dot` of
// its rows, over the cell at (col, row). A plain cell sets its dots in
// `colour`; a reversed cell shows `colour` where the glyph has no dot and
// leaves the graphics where it has one.
void draw_glyph(ComposedImage& image, const Glyph& glyph, int first_dot, int width, int col,
                int row, std::uint8_t colour, bool reversed) {
  for (int y = 0; y < kCellHeight; ++y) {
    const std::uint16_t bits = static_cast<std::uint16_t>(glyph[y] << first_dot);
    if (!reversed && bits == 0) continue;
    std::uint8_t* out = image.data() + (row * kCellHeight + y) * Console::kWidth + col * kCellWidth;
    for (int x = 0; x < width; ++x) {
      bool dot = bits & (0x8000 >> x);
      if (dot != reversed) out[x] = colour;
    }
  }
}

}  // namespace

ComposedImage compose(const Console& console) {
  ComposedImage image(static_cast<std::size_t>(Console::kWidth) * Console::kHeight);
  const auto& blue = console.plane(Plane::Blue);
  const auto& red = console.plane(Plane::Red);
  const auto& green = console.plane(Plane::Green);
  std::array<std::uint8_t, 8> shown{};
  for (int i = 0; i < 8; ++i) shown[i] = static_cast<std::uint8_t>(console.palette(i));
  for (int index = 0; index < Console::kPlaneBytes; ++index) {
    std::uint8_t* out = image.data() + index * 8;
    for (int bit = 0; bit < 8; ++bit) {
      int mask = 0x80 >> bit;
      int colour = ((blue[index] & mask) ? 1 : 0) | ((red[index] & mask) ? 2 : 0) |
                   ((green[index] & mask) ? 4 : 0);
      out[bit] = shown[colour];
    }
  }

  // Each cell draws its own half of a full-width character, so the two
  // halves of one character make the whole glyph and an orphaned half shows
  // only its half, as the text memory does.
  Font& font = console.font();
  for (int row = 0; row < Console::kRows; ++row) {
    for (int col = 0; col < Console::kCols; ++col) {
      const TextCell& cell = console.cell(col, row);
      std::uint8_t colour = cell.colour & 7;
      if (cell.half != Half::None) {
        const Glyph& glyph = font.full_width(sjis::to_jis(cell.byte, cell.trail));
        const int first_dot = cell.half == Half::Left ? 0 : kCellWidth;
        draw_glyph(image, glyph, first_dot, kCellWidth, col, row, colour, cell.reversed);
        continue;
      }
      if (cell.byte == ' ' && !cell.reversed) continue;
      draw_glyph(image, font.half_width(cell.byte), 0, kCellWidth, col, row, colour, cell.reversed);
    }
  }
  return image;
}

std::uint32_t colour_rgb(int colour) {
  colour &= 7;
  std::uint32_t rgb = 0;
  if (colour & 1) rgb |= 0x0000FF;
  if (colour & 2) rgb |= 0xFF0000;
  if (colour & 4) rgb |= 0x00FF00;
  return rgb;
}

void write_png(const ComposedImage& image, const std::string& path) {
  if (image.size() != static_cast<std::size_t>(Console::kWidth) * Console::kHeight) {
    throw std::runtime_error("picture has the wrong size for " + path);
  }
  std::vector<std::uint8_t> rgb(image.size() * 3);
  for (std::size_t i = 0; i < image.size(); ++i) {
    std::uint32_t colour = colour_rgb(image[i]);
    rgb[i * 3] = static_cast<std::uint8_t>(colour >> 16);
    rgb[i * 3 + 1] = static_cast<std::uint8_t>(colour >> 8);
    rgb[i * 3 + 2] = static_cast<std::uint8_t>(colour);
  }
  png_image png{};
  png.version = PNG_IMAGE_VERSION;
  png.width = Console::kWidth;
  png.height = Console::kHeight;
  png.format = PNG_FORMAT_RGB;
  // Encoded in memory and written by the checked writer: libpng's own file
  // writer removes the file it failed to write, which could be a device.
  png_alloc_size_t size = 0;
  if (!png_image_write_get_memory_size(png, size, 0, rgb.data(), 0, nullptr)) {
    std::string message = png.message;
    png_image_free(&png);
    throw std::runtime_error("cannot encode " + path + ": " + message);
  }
  std::string bytes(size, '\0');
  if (!png_image_write_to_memory(&png, bytes.data(), &size, 0, rgb.data(), 0, nullptr)) {
    std::string message = png.message;
    png_image_free(&png);
    throw std::runtime_error("cannot encode " + path + ": " + message);
  }
  bytes.resize(size);
  write_output_file(path, bytes);
}

}  // namespace kartello
