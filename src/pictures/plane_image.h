#pragma once
// Pictures as three bit planes and as ordinary images: the plane files'
// layout (640x400, 80 bytes a row, the leftmost pixel in the most significant
// bit; blue, red and green planes), and the reduction of a true-colour image
// to the eight digital colours, fitted into the screen. Pure functions.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kartello {

inline constexpr int kPictureWidth = 640;
inline constexpr int kPictureHeight = 400;
inline constexpr std::size_t kPlaneFileBytes = kPictureWidth / 8 * kPictureHeight;  // 32000

// One colour number 0-7 per pixel, row by row: blue bit + 2 x red bit +
// 4 x green bit.
using PictureColours = std::vector<std::uint8_t>;

struct PictureBitPlanes {
  std::string blue, red, green;  // kPlaneFileBytes each
};

// The three planes of a picture of kPictureWidth x kPictureHeight colours.
PictureBitPlanes planes_of(const PictureColours& colours);

// The colours of three plane images; a plane shorter than kPlaneFileBytes
// leaves its bit 0 in the pixels it does not reach, longer data is ignored.
PictureColours colours_of(std::string_view blue, std::string_view red, std::string_view green);

// A true-colour image, 8 bits a channel, RGB, row by row.
struct RgbImage {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgb;
};

enum class Dither { ErrorDiffusion, None };

// `image` scaled to fit into 640x400 with its aspect kept (an image of
// exactly that size is taken as it is), centred on black, and reduced to the
// eight colours: each channel on or off, with the error of each pixel spread
// to its neighbours (Floyd-Steinberg, in serpentine order) unless `dither`
// is None, when each channel is simply rounded.
PictureColours picture_from_rgb(const RgbImage& image, Dither dither);

// The size of `width` x `height` fitted into 640x400 with its aspect kept,
// at least one pixel each way.
std::array<int, 2> fitted_size(int width, int height);

}  // namespace kartello
