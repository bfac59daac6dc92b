/*
 * Converts between RGB images, colour numbers and packed bit planes. picture_from_rgb fits the
 * image to the screen, scales it, reduces each channel to on or off by itself, and centres the
 * combined bits on black. planes_of packs such colours into planes, and colours_of does the
 * reverse for planes of any length. No state is kept between calls; both packing directions must
 * agree on the bit order and on the three colour bits.
 */
#include "pictures/plane_image.h"

#include <stb_image_resize.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace kartello {

namespace {

constexpr std::size_t kPixels = static_cast<std::size_t>(kPictureWidth) * kPictureHeight;
constexpr int kBlueBit = 1;
constexpr int kRedBit = 2;
constexpr int kGreenBit = 4;

// The image in `width` x `height`, resampled in linear light so that the
// scaled picture keeps the source's brightness.
std::vector<std::uint8_t> resized(const RgbImage& image, int width, int height) {
  if (width == image.width && height == image.height) return image.rgb;
  std::vector<std::uint8_t> out(static_cast<std::size_t>(width) * height * 3);
  // A stride of 0 tells the library that rows follow each other without padding, as they do in
  // both vectors.
  if (!stbir_resize_uint8_srgb(image.rgb.data(), image.width, image.height, 0, out.data(), width,
                               height, 0, 3, STBIR_ALPHA_CHANNEL_NONE, 0)) {
    throw std::runtime_error("the image could not be scaled");
  }
  return out;
}

// One channel of `width` x `height` values reduced to on (true) or off.
std::vector<bool> reduce_channel(const std::vector<std::uint8_t>& rgb, int channel, int width,
                                 int height, Dither dither) {
  std::vector<bool> on(static_cast<std::size_t>(width) * height);
  auto at = [&](int x, int y) { return static_cast<std::size_t>(y) * width + x; };
  if (dither == Dither::None) {
    // With no dithering 127 is off and 128 is on, and neighbours have no influence.
    for (std::size_t i = 0; i < on.size(); ++i) on[i] = rgb[i * 3 + channel] >= 128;
    return on;
  }
  // The wanted value of each pixel with the errors spread to it so far.
  std::vector<float> value(on.size());
  // Floats are needed because spread errors push values below 0 or above 255 and carry fractions.
  for (std::size_t i = 0; i < on.size(); ++i) value[i] = rgb[i * 3 + channel];
  for (int y = 0; y < height; ++y) {
    // Even rows run left to right and odd rows right to left; `step` mirrors the spreading too, so
    // errors go only to pixels not yet decided.
    const bool forward = y % 2 == 0;
    const int step = forward ? 1 : -1;
    for (int n = 0; n < width; ++n) {
      const int x = forward ? n : width - 1 - n;
      const float wanted = value[at(x, y)];
      const bool set = wanted >= 127.5f;
      on[at(x, y)] = set;
      // A wanted value of 100 turns the pixel off and leaves an error of 100: 43.75 goes to the
      // next pixel, and 18.75, 31.25 and 6.25 go to the row below. Shares that fall outside the
      // image are dropped.
      const float error = wanted - (set ? 255.0f : 0.0f);
      auto spread = [&](int dx, int dy, float share) {
        const int nx = x + dx * step;
        const int ny = y + dy;
        if (nx < 0 || nx >= width || ny >= height) return;
        value[at(nx, ny)] += error * share;
      };
      spread(1, 0, 7.0f / 16);
      spread(-1, 1, 3.0f / 16);
      spread(0, 1, 5.0f / 16);
      spread(1, 1, 1.0f / 16);
    }
  }
  return on;
}

}  // namespace

PictureBitPlanes planes_of(const PictureColours& colours) {
  if (colours.size() != kPixels) throw std::logic_error("a picture has 640 x 400 pixels");
  PictureBitPlanes planes{std::string(kPlaneFileBytes, '\0'), std::string(kPlaneFileBytes, '\0'),
                          std::string(kPlaneFileBytes, '\0')};
  for (std::size_t i = 0; i < kPixels; ++i) {
    // Pixel 10 lands in byte 1 with mask 0x80 >> 2 = 0x20. Rows need no padding, since 640 is a
    // multiple of 8.
    const auto bit = static_cast<char>(0x80 >> (i % 8));
    const std::size_t byte = i / 8;
    if (colours[i] & kBlueBit) planes.blue[byte] |= bit;
    if (colours[i] & kRedBit) planes.red[byte] |= bit;
    if (colours[i] & kGreenBit) planes.green[byte] |= bit;
  }
  return planes;
}

PictureColours colours_of(std::string_view blue, std::string_view red, std::string_view green) {
  PictureColours colours(kPixels, 0);
  auto bit_of = [](std::string_view plane, std::size_t i) {
    const std::size_t byte = i / 8;
    // The length test must come first: it keeps a short plane from being read past its end and
    // yields 0 there.
    return byte < plane.size() && (static_cast<unsigned char>(plane[byte]) & (0x80 >> (i % 8)));
  };
  for (std::size_t i = 0; i < kPixels; ++i) {
    colours[i] = static_cast<std::uint8_t>((bit_of(blue, i) ? kBlueBit : 0) |
                                           (bit_of(red, i) ? kRedBit : 0) |
                                           (bit_of(green, i) ? kGreenBit : 0));
  }
  return colours;
}

std::array<int, 2> fitted_size(int width, int height) {
  if (width <= 0 || height <= 0) throw std::logic_error("an image has at least one pixel");
  // Compared in whole numbers, so an image of the screen's own shape fits
  // exactly.
  const long long w = width;
  const long long h = height;
  // Cross-multiplying compares the shapes without division. For 1000 x 500, 400000 >= 320000, so
  // the width is 640 and the height (320000 + 500) / 1000 = 320. Half the divisor rounds to
  // nearest, and the minimum of 1 keeps a 10000 x 1 image from vanishing.
  if (w * kPictureHeight >= h * kPictureWidth) {
    const long long fitted_h = std::max(1LL, (h * kPictureWidth + w / 2) / w);
    return {kPictureWidth, static_cast<int>(std::min<long long>(fitted_h, kPictureHeight))};
  }
  const long long fitted_w = std::max(1LL, (w * kPictureHeight + h / 2) / h);
  return {static_cast<int>(std::min<long long>(fitted_w, kPictureWidth)), kPictureHeight};
}

PictureColours picture_from_rgb(const RgbImage& image, Dither dither) {
  if (image.rgb.size() != static_cast<std::size_t>(image.width) * image.height * 3) {
    throw std::logic_error("an RGB image has three bytes a pixel");
  }
  const auto [width, height] = fitted_size(image.width, image.height);
  const std::vector<std::uint8_t> rgb = resized(image, width, height);
  // The channel numbers follow the RGB byte order, so blue is 2, red 0 and green 1.
  const std::vector<bool> blue = reduce_channel(rgb, 2, width, height, dither);
  const std::vector<bool> red = reduce_channel(rgb, 0, width, height, dither);
  const std::vector<bool> green = reduce_channel(rgb, 1, width, height, dither);

  PictureColours colours(kPixels, 0);
  // A 640 x 320 result gets top = 40, leaving 40 black rows above and below; an odd remainder puts
  // the extra line at the right or bottom.
  const int left = (kPictureWidth - width) / 2;
  const int top = (kPictureHeight - height) / 2;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const std::size_t from = static_cast<std::size_t>(y) * width + x;
      colours[static_cast<std::size_t>(top + y) * kPictureWidth + left + x] =
          static_cast<std::uint8_t>((blue[from] ? kBlueBit : 0) | (red[from] ? kRedBit : 0) |
                                    (green[from] ? kGreenBit : 0));
    }
  }
  return colours;
}

}  // namespace kartello
