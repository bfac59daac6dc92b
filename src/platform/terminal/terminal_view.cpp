#include "platform/terminal/terminal_view.h"

#include <algorithm>
#include <vector>

#include "platform/sjis.h"

namespace kartello {
namespace {

constexpr int kCellW = 8;
constexpr int kCellH = 16;
constexpr int kCols = Console::kCols;
constexpr int kRows = Console::kRows;

// A screen counts as a picture when this share of its cells (in percent) is
// textured: pictures fill cells with detail, menus and frames hardly any.
constexpr int kPicturePercent = 40;
// A cell is textured when this many of its 16 pixel rows are not one colour.
constexpr int kTexturedRows = 6;

// The graphics layer through the palette, one colour a pixel.
class Graphics {
 public:
  explicit Graphics(const Console& console) : pixels_(Console::kWidth * Console::kHeight) {
    std::array<std::uint8_t, 8> shown{};
    for (int i = 0; i < 8; ++i) shown[i] = static_cast<std::uint8_t>(console.palette(i) & 7);
    const auto& blue = console.plane(Plane::Blue);
    const auto& red = console.plane(Plane::Red);
    const auto& green = console.plane(Plane::Green);
    for (int index = 0; index < Console::kPlaneBytes; ++index) {
      for (int bit = 0; bit < 8; ++bit) {
        const int mask = 0x80 >> bit;
        const int colour = ((blue[index] & mask) ? 1 : 0) | ((red[index] & mask) ? 2 : 0) |
                           ((green[index] & mask) ? 4 : 0);
        pixels_[index * 8 + bit] = shown[colour];
      }
    }
  }
  int at(int x, int y) const { return pixels_[y * Console::kWidth + x]; }

  // The colour covering most of the box; on a tie a colour other than black,
  // so that a panel of lines on every second row shows in its colour.
  int majority(int x0, int y0, int w, int h) const {
    std::array<int, 8> count{};
    for (int y = y0; y < y0 + h; ++y) {
      for (int x = x0; x < x0 + w; ++x) ++count[at(x, y)];
    }
    int best = 0;
    for (int c = 1; c < 8; ++c) {
      if (count[c] >= count[best]) best = c;
    }
    return best;
  }

  bool textured(int col, int row) const {
    int mixed = 0;
    for (int y = row * kCellH; y < (row + 1) * kCellH; ++y) {
      const int first = at(col * kCellW, y);
      for (int x = col * kCellW + 1; x < (col + 1) * kCellW; ++x) {
        if (at(x, y) != first) {
          ++mixed;
          break;
        }
      }
    }
    return mixed >= kTexturedRows;
  }

 private:
  std::vector<std::uint8_t> pixels_;
};

// Line characters by the arms they have: left 1, right 2, up 4, down 8.
constexpr const char* kLineChars[16] = {
    " ", "─", "─", "─", "│", "┘", "└", "┴", "│", "┐", "┌", "┬", "│", "┤", "├", "┼",
};

// A frame line through a cell with nothing else in it: the run of line pixels
// (not the background, not black) along a pixel row or column that reaches an
// edge of the cell. Sets `line` to the line character and `colour` to its
// colour; false when the cell holds no line.
bool frame_line(const Graphics& g, int col, int row, int bg, std::string& line, int& colour) {
  const int x0 = col * kCellW;
  const int y0 = row * kCellH;
  auto is_line = [&](int x, int y) {
    const int c = g.at(x0 + x, y0 + y);
    return c != bg && c != 0;
  };
  int best_row = -1;
  int best_row_count = 0;
  for (int y = 0; y < kCellH; ++y) {
    int count = 0;
    for (int x = 0; x < kCellW; ++x) count += is_line(x, y);
    const bool reaches_edge = is_line(0, y) || is_line(kCellW - 1, y);
    if (reaches_edge && count >= 3 && count > best_row_count) {
      best_row = y;
      best_row_count = count;
    }
  }
  int best_col = -1;
  int best_col_count = 0;
  for (int x = 0; x < kCellW; ++x) {
    int count = 0;
    for (int y = 0; y < kCellH; ++y) count += is_line(x, y);
    const bool reaches_edge = is_line(x, 0) || is_line(x, kCellH - 1);
    if (reaches_edge && count >= 5 && count > best_col_count) {
      best_col = x;
      best_col_count = count;
    }
  }
  if (best_row < 0 && best_col < 0) return false;
  int arms = 0;
  if (best_row >= 0) {
    if (is_line(0, best_row)) arms |= 1;
    if (is_line(kCellW - 1, best_row)) arms |= 2;
    colour = g.at(x0 + (arms & 1 ? 0 : kCellW - 1), y0 + best_row);
  }
  if (best_col >= 0) {
    if (is_line(best_col, 0)) arms |= 4;
    if (is_line(best_col, kCellH - 1)) arms |= 8;
    if (best_row < 0) colour = g.at(x0 + best_col, y0 + (arms & 4 ? 0 : kCellH - 1));
  }
  line = kLineChars[arms];
  return true;
}

}  // namespace

std::string half_width_utf8(std::uint8_t byte) {
  if (byte == 0x5C) return "¥";
  if (byte == 0x7E) return "‾";
  if (byte >= 0x20 && byte < 0x7F) return std::string(1, static_cast<char>(byte));
  if (byte >= 0xA1 && byte <= 0xDF) return sjis::to_utf8(std::string(1, static_cast<char>(byte)));
  return " ";
}

TerminalView reduce_to_terminal(const Console& console) {
  const Graphics g(console);
  TerminalView view{};
  std::array<bool, kCols * kRows> taken{};  // text or a glyph stands there
  std::array<bool, kCols * kRows> wide{};   // a two-cell character starts there

  int textured = 0;
  for (int row = 0; row < kRows; ++row) {
    for (int col = 0; col < kCols; ++col) textured += g.textured(col, row);
  }
  const bool picture = textured * 100 >= kCols * kRows * kPicturePercent;

  // Backgrounds: the colour covering most of each cell; for a picture the two
  // halves of the cell as a half block.
  for (int row = 0; row < kRows; ++row) {
    for (int col = 0; col < kCols; ++col) {
      TerminalCell& cell = view[row * kCols + col];
      if (picture) {
        const int top = g.majority(col * kCellW, row * kCellH, kCellW, kCellH / 2);
        const int bottom = g.majority(col * kCellW, row * kCellH + kCellH / 2, kCellW, kCellH / 2);
        cell.bg = bottom;
        cell.fg = top;
        cell.utf8 = top == bottom ? " " : "▀";
      } else {
        cell.bg = g.majority(col * kCellW, row * kCellH, kCellW, kCellH);
        cell.fg = 7;
      }
    }
  }

  // Glyphs a screen put on the graphics layer, at their nearest cells, while
  // the graphics there still show them (the same colours cover the glyph box).
  for (const Console::GlyphMark& mark : console.glyph_marks()) {
    const int col = (mark.x + kCellW / 2) / kCellW;
    const int row = (mark.y + kCellH / 2) / kCellH;
    if (col < 0 || col + 1 >= kCols || row < 0 || row >= kRows) continue;
    if (mark.x < 0 || mark.y < 0 || mark.x + 16 > Console::kWidth ||
        mark.y + 16 > Console::kHeight) {
      continue;
    }
    const int fg = console.palette(mark.fg) & 7;
    const int bg = console.palette(mark.bg) & 7;
    int covered = 0;
    for (int y = mark.y; y < mark.y + 16; ++y) {
      for (int x = mark.x; x < mark.x + 16; ++x) covered += g.at(x, y) == fg || g.at(x, y) == bg;
    }
    if (covered < 16 * 16 * 9 / 10) continue;
    TerminalCell& left = view[row * kCols + col];
    TerminalCell& right = view[row * kCols + col + 1];
    left = {sjis::to_utf8(sjis::from_jis(mark.jis)), fg, bg, false};
    right = {"", fg, bg, false};
    taken[row * kCols + col] = taken[row * kCols + col + 1] = true;
    wide[row * kCols + col] = true;
    wide[row * kCols + col + 1] = false;
  }

  // The text layer over it all.
  for (int row = 0; row < kRows; ++row) {
    for (int col = 0; col < kCols; ++col) {
      const TextCell& text = console.cell(col, row);
      TerminalCell& cell = view[row * kCols + col];
      const int colour = text.colour & 7;
      if (sjis::is_lead_byte(text.byte) && col + 1 < kCols) {
        const std::string bytes{static_cast<char>(text.byte),
                                static_cast<char>(console.cell(col + 1, row).byte)};
        std::string utf8 = sjis::to_utf8(bytes);
        if (utf8.empty() || utf8 == "?") utf8 = "・";
        TerminalCell& right = view[row * kCols + col + 1];
        cell = {utf8, colour, cell.bg, text.reversed};
        right = {"", colour, right.bg, text.reversed};
        taken[row * kCols + col] = taken[row * kCols + col + 1] = true;
        wide[row * kCols + col] = true;
        wide[row * kCols + col + 1] = false;
        ++col;
        continue;
      }
      if (text.byte == ' ' && !text.reversed) continue;
      cell = {half_width_utf8(text.byte), colour, cell.bg, text.reversed};
      taken[row * kCols + col] = true;
      wide[row * kCols + col] = false;
    }
  }

  // Text that covered half of a glyph leaves the other half as a blank, so
  // that every two-cell character keeps both its cells.
  for (int i = 0; i < kCols * kRows; ++i) {
    const bool right_half = view[i].utf8.empty();
    if (wide[i] && (i % kCols == kCols - 1 || !view[i + 1].utf8.empty())) {
      wide[i] = false;
      view[i].utf8 = " ";
    }
    if (right_half && (i % kCols == 0 || !wide[i - 1])) view[i].utf8 = " ";
  }

  // Frame lines where nothing else stands.
  if (!picture) {
    for (int row = 0; row < kRows; ++row) {
      for (int col = 0; col < kCols; ++col) {
        if (taken[row * kCols + col]) continue;
        TerminalCell& cell = view[row * kCols + col];
        std::string line;
        int colour = 7;
        if (frame_line(g, col, row, cell.bg, line, colour)) {
          cell.utf8 = line;
          cell.fg = colour;
        }
      }
    }
  }
  return view;
}

}  // namespace kartello
