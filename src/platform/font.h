#pragma once
// 16-dot glyphs: full-width characters by JIS X 0208 code from Shinonome
// Gothic (shnmk16.pcf.gz), half-width bytes by JIS X 0201 code from
// shnm8x16r.pcf.gz, and characters those lack from unifont_jp.hex by Unicode.
// Glyphs are read lazily and cached.

#include <array>
#include <cstdint>
#include <memory>
#include <string>

namespace kartello {

// 16 rows; bit 15 of a row is its leftmost dot. Half-width glyphs use the
// top 8 bits only.
using Glyph = std::array<std::uint16_t, 16>;

class Font {
 public:
  // Opens the fonts of the system. Throws std::runtime_error naming the
  // Debian package to install when a font file is missing. One Font is made
  // by the program and passed to whoever draws (the console, the window).
  Font();

  const Glyph& half_width(std::uint8_t byte);
  const Glyph& full_width(std::uint16_t jis);

  ~Font();
  Font(const Font&) = delete;
  Font& operator=(const Font&) = delete;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace kartello
