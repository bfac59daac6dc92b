#include "platform/font.h"

#include <ft2build.h>
#include <zlib.h>
#include FT_FREETYPE_H

#include <filesystem>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <unordered_map>
#include <vector>

#include "platform/sjis.h"

namespace kartello {

namespace {

constexpr const char* kFullWidthFont = "/usr/share/fonts/X11/misc/shnmk16.pcf.gz";
constexpr const char* kHalfWidthFont = "/usr/share/fonts/X11/misc/shnm8x16r.pcf.gz";
constexpr const char* kFallbackFont = "/usr/share/unifont/unifont_jp.hex";
constexpr const char* kShinonomePackage = "xfonts-shinonome";
constexpr const char* kUnifontPackage = "unifont";

[[noreturn]] void missing_font(const char* path, const char* package) {
  throw std::runtime_error(std::string("font ") + path +
                           " is missing; install the Debian package " + package +
                           " (apt-get install " + package + ")");
}

void require_file(const char* path, const char* package) {
  std::error_code error;
  if (!std::filesystem::is_regular_file(path, error)) missing_font(path, package);
}

// The whole of the file at `path`, inflated when it is compressed (gzip
// reads a plain file as it stands).
bool inflate_file(const char* path, std::vector<FT_Byte>& out) {
  gzFile file = gzopen(path, "rb");
  if (file == nullptr) return false;
  constexpr unsigned kChunk = 256 * 1024;
  out.clear();
  for (;;) {
    const std::size_t have = out.size();
    out.resize(have + kChunk);
    const int got = gzread(file, out.data() + have, kChunk);
    if (got < 0) {
      gzclose(file);
      return false;
    }
    out.resize(have + static_cast<std::size_t>(got));
    if (got == 0) break;
  }
  return gzclose(file) == Z_OK && !out.empty();
}

// One bitmap face opened at its 16-dot strike.
class BitmapFace {
 public:
  BitmapFace(FT_Library library, const char* path, const char* package) {
    require_file(path, package);
    // Inflated here in one pass: FreeType's own reading of a compressed
    // font inflates it again from the start at every step back, several
    // times over for one font.
    if (!inflate_file(path, data_) ||
        FT_New_Memory_Face(library, data_.data(), static_cast<FT_Long>(data_.size()), 0, &face_) !=
            0) {
      throw std::runtime_error(std::string("font ") + path + " cannot be read");
    }
    if (face_->num_fixed_sizes > 0) FT_Select_Size(face_, 0);
    if (face_->num_charmaps > 0) FT_Set_Charmap(face_, face_->charmaps[0]);
  }
  ~BitmapFace() { FT_Done_Face(face_); }
  BitmapFace(const BitmapFace&) = delete;
  BitmapFace& operator=(const BitmapFace&) = delete;

  // The glyph of the font's own code `code`, or nullopt when the font has
  // none. The bitmap is placed in the 16-row cell by the font's ascent.
  std::optional<Glyph> glyph(unsigned long code) {
    FT_UInt index = FT_Get_Char_Index(face_, code);
    if (index == 0) return std::nullopt;
    if (FT_Load_Glyph(face_, index, FT_LOAD_RENDER | FT_LOAD_MONOCHROME | FT_LOAD_TARGET_MONO) !=
        0) {
      return std::nullopt;
    }
    const FT_GlyphSlot slot = face_->glyph;
    const FT_Bitmap& bitmap = slot->bitmap;
    Glyph out{};
    int ascent = static_cast<int>(face_->size->metrics.ascender >> 6);
    int top = ascent - slot->bitmap_top;
    for (unsigned row = 0; row < bitmap.rows; ++row) {
      int y = top + static_cast<int>(row);
      if (y < 0 || y >= 16) continue;
      const unsigned char* line = bitmap.buffer + static_cast<long>(row) * bitmap.pitch;
      for (unsigned col = 0; col < bitmap.width; ++col) {
        int x = slot->bitmap_left + static_cast<int>(col);
        if (x < 0 || x >= 16) continue;
        bool dot = bitmap.pixel_mode == FT_PIXEL_MODE_MONO ? (line[col / 8] & (0x80 >> (col % 8)))
                                                           : line[col] >= 0x80;
        if (dot) out[y] |= static_cast<std::uint16_t>(0x8000 >> x);
      }
    }
    return out;
  }

 private:
  std::vector<FT_Byte> data_;  // the font, for as long as the face
  FT_Face face_ = nullptr;
};

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// unifont_jp.hex, read in full the first time a glyph is missing from the
// Shinonome fonts: "CODE:HEX" lines, 32 hex digits for an 8-dot glyph and 64
// for a 16-dot one.
std::unordered_map<char32_t, Glyph> read_hex_font(const char* path) {
  std::ifstream in(path);
  if (!in) missing_font(path, kUnifontPackage);
  std::unordered_map<char32_t, Glyph> glyphs;
  std::string line;
  while (std::getline(in, line)) {
    std::size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    char32_t code = static_cast<char32_t>(std::stoul(line.substr(0, colon), nullptr, 16));
    std::string_view hex = std::string_view(line).substr(colon + 1);
    while (!hex.empty() && (hex.back() == '\r' || hex.back() == ' ')) hex.remove_suffix(1);
    std::size_t digits_per_row = hex.size() / 16;
    if (digits_per_row != 2 && digits_per_row != 4) continue;
    Glyph glyph{};
    bool valid = true;
    for (std::size_t row = 0; row < 16 && valid; ++row) {
      unsigned value = 0;
      for (std::size_t i = 0; i < digits_per_row; ++i) {
        int digit = hex_value(hex[row * digits_per_row + i]);
        if (digit < 0) valid = false;
        value = value << 4 | static_cast<unsigned>(digit & 0xF);
      }
      // Every two-byte character is 16 dots wide: an 8-dot glyph is centred.
      glyph[row] = static_cast<std::uint16_t>(digits_per_row == 2 ? value << 4 : value);
    }
    if (valid) glyphs.emplace(code, glyph);
  }
  return glyphs;
}

}  // namespace

struct Font::Impl {
  FT_Library library = nullptr;
  std::unique_ptr<BitmapFace> full;
  std::unique_ptr<BitmapFace> half;
  std::optional<std::unordered_map<char32_t, Glyph>> fallback;
  // Half-width glyphs by byte, full-width by JIS code; both filled lazily.
  // Node-based maps keep the references handed out valid.
  std::array<std::optional<Glyph>, 256> half_cache;
  std::unordered_map<std::uint16_t, Glyph> full_cache;

  // The faces are opened at their first glyph: opening one inflates the
  // whole compressed font, which a run that shows no glyph (a scripted
  // search without a screenshot) need not wait for.
  BitmapFace& full_face() {
    if (!full) full = std::make_unique<BitmapFace>(library, kFullWidthFont, kShinonomePackage);
    return *full;
  }
  BitmapFace& half_face() {
    if (!half) half = std::make_unique<BitmapFace>(library, kHalfWidthFont, kShinonomePackage);
    return *half;
  }

  std::optional<Glyph> fallback_glyph(std::uint16_t jis) {
    std::optional<char32_t> code = sjis::to_unicode(sjis::from_jis(jis));
    if (!code) return std::nullopt;
    if (!fallback) fallback = read_hex_font(kFallbackFont);
    auto it = fallback->find(*code);
    if (it == fallback->end()) return std::nullopt;
    return it->second;
  }
};

Font::Font() : impl_(std::make_unique<Impl>()) {
  require_file(kFullWidthFont, kShinonomePackage);
  require_file(kHalfWidthFont, kShinonomePackage);
  require_file(kFallbackFont, kUnifontPackage);
  if (FT_Init_FreeType(&impl_->library) != 0) throw std::runtime_error("FreeType cannot start");
}

Font::~Font() {
  impl_->full.reset();
  impl_->half.reset();
  if (impl_->library) FT_Done_FreeType(impl_->library);
}

const Glyph& Font::half_width(std::uint8_t byte) {
  std::optional<Glyph>& cached = impl_->half_cache[byte];
  if (!cached) {
    // Control codes and bytes outside JIS X 0201 show as blanks.
    cached = byte < 0x20 ? Glyph{} : impl_->half_face().glyph(byte).value_or(Glyph{});
  }
  return *cached;
}

const Glyph& Font::full_width(std::uint16_t jis) {
  auto it = impl_->full_cache.find(jis);
  if (it != impl_->full_cache.end()) return it->second;
  std::optional<Glyph> glyph = impl_->full_face().glyph(jis);
  if (!glyph) glyph = impl_->fallback_glyph(jis);
  return impl_->full_cache.emplace(jis, glyph.value_or(Glyph{})).first->second;
}

}  // namespace kartello
