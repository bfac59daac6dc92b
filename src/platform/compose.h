#pragma once
// The composed 640x400 picture of the console, shared by every backend that
// shows pixels and by the screenshot: a pixel is its graphics colour through
// the palette; a set dot of a text glyph shows in its cell's text colour over
// it; the label row shows reversed cells.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace kartello {

class Console;

// Colour index 0-7 per pixel, row by row.
using ComposedImage = std::vector<std::uint8_t>;

ComposedImage compose(const Console& console);

// 0xRRGGBB of the eight digital colours at full intensity.
std::uint32_t colour_rgb(int colour);

// Writes the composed picture as a PNG file. Throws std::runtime_error.
void write_png(const ComposedImage& image, const std::string& path);

}  // namespace kartello
