#include "platform/terminal/terminal_view.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "platform/sjis.h"

namespace kartello {
namespace {

constexpr int kCellW = 8;
constexpr int kCellH = 16;
constexpr int kCols = Console::kCols;
constexpr int kRows = Console::kRows;

// Blanks up to this many between two pieces of text of a row count as text.
constexpr int kWordGap = 2;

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
  // so that a panel of lines on every second row shows in its colour. Dots
  // marked in `left_out` do not count, unless they are all there is.
  int majority(int x0, int y0, int w, int h, const std::vector<bool>* left_out = nullptr) const {
    std::array<int, 8> count{};
    int counted = 0;
    for (int y = y0; y < y0 + h; ++y) {
      for (int x = x0; x < x0 + w; ++x) {
        if (left_out != nullptr && (*left_out)[static_cast<std::size_t>(y) * Console::kWidth + x]) {
          continue;
        }
        ++count[at(x, y)];
        ++counted;
      }
    }
    if (counted == 0 && left_out != nullptr) return majority(x0, y0, w, h);
    int best = 0;
    for (int c = 1; c < 8; ++c) {
      if (count[c] >= count[best]) best = c;
    }
    return best;
  }

  // Each of blue, red and green on where it is on in at least half of the
  // box: a dithered area keeps its mixed colour instead of showing whichever
  // of its dot colours happens to win.
  int channel_majority(int x0, int y0, int w, int h) const {
    std::array<int, 3> count{};
    for (int y = y0; y < y0 + h; ++y) {
      for (int x = x0; x < x0 + w; ++x) {
        for (int bit = 0; bit < 3; ++bit) count[bit] += (at(x, y) >> bit) & 1;
      }
    }
    int colour = 0;
    for (int bit = 0; bit < 3; ++bit) {
      if (count[bit] * 2 >= w * h) colour |= 1 << bit;
    }
    return colour;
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
constexpr const char* kAsciiLineChars[16] = {
    " ", "-", "-", "-", "|", "+", "+", "+", "|", "+", "+", "+", "|", "+", "+", "+",
};

// Lines of frames are at most this many dots thick; a thicker band is a
// filled area.
constexpr int kMaxLineDots = 3;

// How many neighbouring rows (or columns) around `at` are covered, counting
// `at` itself and stopping past kMaxLineDots.
template <typename Covered>
int thickness(int at, Covered covered) {
  int n = 1;
  for (int d = 1; d <= kMaxLineDots && covered(at - d); ++d) ++n;
  for (int d = 1; d <= kMaxLineDots && covered(at + d); ++d) ++n;
  return n;
}

// What frame_line looks at in one cell: the graphics, the dots of glyph
// boxes (their strokes are no lines) and the cell's corner.
class CellProbe {
 public:
  CellProbe(const Graphics& g, const std::vector<bool>& glyph_dots, int col, int row)
      : g_(g), glyph_dots_(glyph_dots), x0_(col * kCellW), y0_(row * kCellH) {}
  int x0() const { return x0_; }
  int y0() const { return y0_; }
  bool glyph_at(int x, int y) const { return glyph_dots_[y * Console::kWidth + x]; }
  int at(int x, int y) const { return g_.at(x, y); }
  // A dot of colour c that is no glyph's.
  bool is(int x, int y, int c) const {
    return x >= 0 && y >= 0 && x < Console::kWidth && y < Console::kHeight && !glyph_at(x, y) &&
           g_.at(x, y) == c;
  }
  // A line of colour c from (x, y) on in the step's direction to the edge of
  // the cell: only such a line is an arm. The outer line of a double frame
  // that reaches a dot past the inner one's corner is none.
  bool reaches_edge(int x, int y, int dx, int dy, int c) const {
    if (!is(x, y, c)) return false;
    for (x += dx, y += dy; x >= x0_ && x < x0_ + kCellW && y >= y0_ && y < y0_ + kCellH;
         x += dx, y += dy) {
      if (!is(x, y, c)) return false;
    }
    return true;
  }

 private:
  const Graphics& g_;
  const std::vector<bool>& glyph_dots_;
  int x0_;
  int y0_;
};

// Arms of a line: left 1, right 2, up 4, down 8.
constexpr int kLeft = 1;
constexpr int kRight = 2;
constexpr int kUp = 4;
constexpr int kDown = 8;

// The longest thin run along a pixel row that touches a side of the cell,
// as its colour and its arms; nullopt when none. Each end of the run either
// goes on into the next cell (an arm) or stops here, where a line turning up
// or down makes a corner.
struct Run {
  int colour = 0;
  int arms = 0;
  int at = 0;  // the pixel row (or column) of the run inside the cell
};
std::optional<Run> horizontal_run(const CellProbe& p, int bg) {
  const int x0 = p.x0();
  for (int y = 0; y < kCellH; ++y) {
    const int py = p.y0() + y;
    for (int side = 0; side < 2; ++side) {
      const int px = side == 0 ? x0 : x0 + kCellW - 1;
      if (p.glyph_at(px, py)) continue;
      const int c = p.at(px, py);
      if (c == bg || c == 0) continue;
      int xs = px - x0;
      int xe = xs;
      while (xs > 0 && p.is(x0 + xs - 1, py, c)) --xs;
      while (xe < kCellW - 1 && p.is(x0 + xe + 1, py, c)) ++xe;
      const int length = xe - xs + 1;
      if (length < 3) continue;
      auto row_covered = [&](int at_y) {
        int n = 0;
        for (int x = xs; x <= xe; ++x) n += p.is(x0 + x, at_y, c);
        return n * 2 >= length;
      };
      if (thickness(py, row_covered) > kMaxLineDots) continue;  // a filled area
      // Lines on every second dot row are a panel (the main menu's), not a
      // frame: the frame line below them is the one to show.
      if (!row_covered(py - 1) && !row_covered(py + 1) &&
          (row_covered(py - 2) || row_covered(py + 2))) {
        continue;
      }
      Run run{c, 0, y};
      for (const int end : {xs, xe}) {
        const int beyond = end == xs ? x0 + xs - 1 : x0 + xe + 1;
        if (p.is(beyond, py, c)) {
          run.arms |= end == xs ? kLeft : kRight;
        } else {
          if (p.reaches_edge(x0 + end, py - 1, 0, -1, c)) run.arms |= kUp;
          if (p.reaches_edge(x0 + end, py + 1, 0, 1, c)) run.arms |= kDown;
        }
      }
      return run;
    }
  }
  return std::nullopt;
}

// Likewise along a pixel column that touches the top or bottom; only in
// `colour` when a row's run was found already.
std::optional<Run> vertical_run(const CellProbe& p, int bg, std::optional<int> colour) {
  const int y0 = p.y0();
  for (int x = 0; x < kCellW; ++x) {
    const int px = p.x0() + x;
    for (int side = 0; side < 2; ++side) {
      const int py = side == 0 ? y0 : y0 + kCellH - 1;
      if (p.glyph_at(px, py)) continue;
      const int c = p.at(px, py);
      if (c == bg || c == 0 || (colour && c != *colour)) continue;
      int ys = py - y0;
      int ye = ys;
      while (ys > 0 && p.is(px, y0 + ys - 1, c)) --ys;
      while (ye < kCellH - 1 && p.is(px, y0 + ye + 1, c)) ++ye;
      const int length = ye - ys + 1;
      if (length < 4) continue;
      auto column_covered = [&](int at_x) {
        int n = 0;
        for (int y = ys; y <= ye; ++y) n += p.is(at_x, y0 + y, c);
        return n * 2 >= length;
      };
      if (thickness(px, column_covered) > kMaxLineDots) continue;
      Run run{c, 0, x};
      for (const int end : {ys, ye}) {
        const int beyond = end == ys ? y0 + ys - 1 : y0 + ye + 1;
        if (p.is(px, beyond, c)) {
          run.arms |= end == ys ? kUp : kDown;
        } else {
          if (p.reaches_edge(px - 1, y0 + end, -1, 0, c)) run.arms |= kLeft;
          if (p.reaches_edge(px + 1, y0 + end, 1, 0, c)) run.arms |= kRight;
        }
      }
      return run;
    }
  }
  return std::nullopt;
}

// A frame line through a cell: a thin run of one colour (not the
// background, not black) along a pixel row that reaches the left or right
// edge of the cell (`across`), or along a pixel column that reaches its top
// or bottom (`down`). A run that ends inside the cell where a line of its
// colour turns off makes a corner. nullopt when the cell holds no line.
// `glyph_dots` marks the dots of glyph boxes: their strokes are no lines.
struct FrameLine {
  std::optional<Run> across;
  std::optional<Run> down;
  int colour() const { return down ? down->colour : across->colour; }
  int arms() const { return (across ? across->arms : 0) | (down ? down->arms : 0); }
};
std::optional<FrameLine> frame_line(const Graphics& g, const std::vector<bool>& glyph_dots, int col,
                                    int row, int bg) {
  const CellProbe probe(g, glyph_dots, col, row);
  FrameLine line;
  line.across = horizontal_run(probe, bg);
  line.down =
      vertical_run(probe, bg, line.across ? std::optional<int>(line.across->colour) : std::nullopt);
  if (!line.across && !line.down) return std::nullopt;
  return line;
}

}  // namespace

std::string half_width_utf8(std::uint8_t byte) {
  if (byte == 0x5C) return "¥";
  if (byte == 0x7E) return "‾";
  if (byte >= 0x20 && byte < 0x7F) return std::string(1, static_cast<char>(byte));
  if (byte >= 0xA1 && byte <= 0xDF) return sjis::to_utf8(std::string(1, static_cast<char>(byte)));
  return " ";
}

namespace {

// What stands in each cell once text and glyphs are placed.
struct Occupancy {
  std::array<bool, kCols * kRows> taken{};    // text or a glyph stands there
  std::array<bool, kCols * kRows> wide{};     // a two-cell character starts there
  std::array<bool, kCols * kRows> text_at{};  // the text layer's characters
};

// Whether the screen shows a picture: one was loaded, however plain its
// areas are, or enough of its cells are textured.
bool shows_picture(const Console& console, const Graphics& g) {
  if (console.picture_loaded()) return true;
  int textured = 0;
  for (int row = 0; row < kRows; ++row) {
    for (int col = 0; col < kCols; ++col) textured += g.textured(col, row);
  }
  return textured * 100 >= kCols * kRows * kPicturePercent;
}

// Backgrounds: the colour covering most of each cell; for a picture the two
// halves of the cell as a half block.
void fill_backgrounds(const Graphics& g, bool picture, bool wide_ambiguous,
                      const std::vector<bool>& glyph_boxes, TerminalView& view) {
  for (int row = 0; row < kRows; ++row) {
    for (int col = 0; col < kCols; ++col) {
      TerminalCell& cell = view[row * kCols + col];
      if (picture && !wide_ambiguous) {
        const int top = g.channel_majority(col * kCellW, row * kCellH, kCellW, kCellH / 2);
        const int bottom =
            g.channel_majority(col * kCellW, row * kCellH + kCellH / 2, kCellW, kCellH / 2);
        cell.bg = bottom;
        cell.fg = top;
        cell.utf8 = top == bottom ? " " : "▀";
      } else {
        cell.bg = g.majority(col * kCellW, row * kCellH, kCellW, kCellH, &glyph_boxes);
        cell.fg = 7;
      }
    }
  }
}

// Glyphs a screen put on the graphics layer, at their nearest cells, while
// the graphics there still show them (the same colours cover the glyph box).
struct GlyphLayer {
  // The dots that are no frame lines: the strokes of glyphs, and the
  // background of those still shown. A line drawn over a glyph box or
  // beside it (a frame's bottom under a caption, a menu opened over
  // another) still is.
  std::vector<bool> dots;
  // The boxes of the glyphs shown as characters: a box that reaches into the
  // cell below or above its own gives that cell no background.
  std::vector<bool> shown_boxes;
  struct Shown {
    int at;  // its left cell
    TerminalCell cell;
  };
  std::vector<Shown> shown;
};

GlyphLayer find_glyphs(const Console& console, const Graphics& g) {
  const std::size_t dots = static_cast<std::size_t>(Console::kWidth) * Console::kHeight;
  GlyphLayer layer{std::vector<bool>(dots), std::vector<bool>(dots), {}};
  auto mask_glyph = [&](const Console::GlyphMark& mark, bool whole) {
    const int fg = console.palette(mark.fg) & 7;
    const int bg = console.palette(mark.bg) & 7;
    for (int y = std::max(0, mark.y); y <= std::min(Console::kHeight - 1, mark.y + 15); ++y) {
      for (int x = std::max(0, mark.x); x <= std::min(Console::kWidth - 1, mark.x + 15); ++x) {
        const int shown = g.at(x, y);
        const std::size_t at = static_cast<std::size_t>(y) * Console::kWidth + x;
        if (shown == fg || (whole && shown == bg)) layer.dots[at] = true;
        if (whole && (shown == fg || shown == bg)) layer.shown_boxes[at] = true;
      }
    }
  };
  for (const Console::GlyphMark& mark : console.glyph_marks()) {
    mask_glyph(mark, false);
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
    int strokes = 0;
    for (int y = mark.y; y < mark.y + 16; ++y) {
      for (int x = mark.x; x < mark.x + 16; ++x) {
        covered += g.at(x, y) == fg || g.at(x, y) == bg;
        strokes += g.at(x, y) == fg;
      }
    }
    // Most of its box and of its strokes still there: a fill of the glyph's
    // background colour over half of it (a menu opened over another) has
    // taken it away.
    // A blank glyph (the full-width space) crossed by anything is gone, so
    // that the line crossing it shows.
    if (mark.dots == 0 && covered < 16 * 16) continue;
    if (covered < 16 * 16 * 9 / 10 || strokes * 10 < mark.dots * 9) continue;
    mask_glyph(mark, true);
    layer.shown.push_back(
        {row * kCols + col, {sjis::to_utf8(sjis::from_jis(mark.jis)), fg, bg, false}});
  }
  return layer;
}

void put_glyphs(const GlyphLayer& layer, TerminalView& view, Occupancy& occupied) {
  for (const GlyphLayer::Shown& glyph : layer.shown) {
    const int at = glyph.at;
    view[at] = glyph.cell;
    view[at + 1] = {"", glyph.cell.fg, glyph.cell.bg, false};
    occupied.taken[at] = occupied.taken[at + 1] = true;
    occupied.wide[at] = true;
    occupied.wide[at + 1] = false;
  }
}

// The text layer over the backgrounds and glyphs.
void place_text(const Console& console, bool wide_ambiguous, TerminalView& view,
                Occupancy& occupied) {
  for (int row = 0; row < kRows; ++row) {
    for (int col = 0; col < kCols; ++col) {
      const TextCell& text = console.cell(col, row);
      const int at = row * kCols + col;
      TerminalCell& cell = view[at];
      const int colour = text.colour & 7;
      if (col + 1 < kCols && text.pairs_with(console.cell(col + 1, row))) {
        const std::string bytes{static_cast<char>(text.byte), static_cast<char>(text.trail)};
        std::string utf8 = sjis::to_utf8(bytes);
        if (utf8.empty() || utf8 == "?") utf8 = "・";
        TerminalCell& right = view[at + 1];
        cell = {utf8, colour, cell.bg, text.reversed};
        right = {"", colour, right.bg, text.reversed};
        occupied.taken[at] = occupied.taken[at + 1] = true;
        occupied.text_at[at] = occupied.text_at[at + 1] = true;
        occupied.wide[at] = true;
        occupied.wide[at + 1] = false;
        ++col;
        continue;
      }
      // An orphaned half of a full-width character has no form of its own
      // in a terminal: it shows as a blank.
      const bool blank = text.half != Half::None || text.byte == ' ';
      if (blank && !text.reversed) continue;
      cell = {blank ? " " : half_width_utf8(text.byte), colour, cell.bg, text.reversed};
      // The overline is of ambiguous width.
      if (wide_ambiguous && !blank && text.byte == 0x7E) cell.utf8 = "~";
      occupied.taken[at] = true;
      occupied.text_at[at] = true;
      occupied.wide[at] = false;
    }
  }
}

// Blanks between words of a text row are part of the text: no frame line
// shows through them. Glyphs on the graphics layer are no such words.
void join_word_gaps(Occupancy& occupied) {
  for (int row = 0; row < kRows; ++row) {
    int last_text = -1;
    for (int col = 0; col < kCols; ++col) {
      if (!occupied.text_at[row * kCols + col]) continue;
      const int gap = col - last_text - 1;
      if (last_text >= 0 && gap > 0 && gap <= kWordGap) {
        for (int c = last_text + 1; c < col; ++c) occupied.taken[row * kCols + c] = true;
      }
      last_text = col;
    }
  }
}

// Text that covered half of a glyph leaves the other half as a blank, so
// that every two-cell character keeps both its cells.
void mend_split_characters(TerminalView& view, Occupancy& occupied) {
  for (int i = 0; i < kCols * kRows; ++i) {
    const bool right_half = view[i].utf8.empty();
    if (occupied.wide[i] && (i % kCols == kCols - 1 || !view[i + 1].utf8.empty())) {
      occupied.wide[i] = false;
      view[i].utf8 = " ";
    }
    if (right_half && (i % kCols == 0 || !occupied.wide[i - 1])) view[i].utf8 = " ";
  }
}

// A rule this close to the top of a cell is the bottom edge of the cell
// above.
constexpr int kTopRuleDots = 1;

// Frame lines where nothing else stands. Rules along the top edges of cells
// in rows one above the other (the rules between the rows of a card) show
// as underlines of the cells above them, beneath their text or in the
// rule's colour where they are blank: a card row and the rule under it
// then read as one cell, and no line runs on beside a short row as if it
// went on with the text. What is left of the line there (a vertical line
// crossing the rule) stays a line character.
void draw_frame_lines(const Graphics& g, const std::vector<bool>& glyph_dots,
                      const Occupancy& occupied, AmbiguousWidth ambiguous, TerminalView& view) {
  std::vector<std::optional<FrameLine>> lines(kCols * kRows);
  std::vector<bool> top_rule(kCols * kRows);
  for (int at = 0; at < kCols * kRows; ++at) {
    lines[at] = frame_line(g, glyph_dots, at % kCols, at / kCols, view[at].bg);
    top_rule[at] = lines[at] && lines[at]->across && lines[at]->across->at <= kTopRuleDots;
  }
  const auto ruled = [&](int at) {
    const bool above = at >= kCols && top_rule[at - kCols];
    const bool below = at + kCols < kCols * kRows && top_rule[at + kCols];
    return at >= kCols && top_rule[at] && (above || below);
  };
  for (int at = 0; at < kCols * kRows; ++at) {
    const std::optional<FrameLine>& line = lines[at];
    if (!line) continue;
    int arms = line->arms();
    if (ruled(at)) {
      TerminalCell& above = view[at - kCols];
      above.underline = true;
      if (!occupied.taken[at - kCols] && above.utf8 == " ") above.fg = line->across->colour;
      arms = line->down ? line->down->arms & (kUp | kDown) : 0;
    }
    if (occupied.taken[at] || arms == 0) continue;
    TerminalCell& cell = view[at];
    cell.utf8 = ambiguous == AmbiguousWidth::Wide ? kAsciiLineChars[arms] : kLineChars[arms];
    cell.fg = line->colour();
  }
}

}  // namespace

TerminalView reduce_to_terminal(const Console& console, AmbiguousWidth ambiguous) {
  const bool wide_ambiguous = ambiguous == AmbiguousWidth::Wide;
  const Graphics g(console);
  const bool picture = shows_picture(console, g);
  TerminalView view{};
  Occupancy occupied;
  const GlyphLayer glyphs = find_glyphs(console, g);
  fill_backgrounds(g, picture, wide_ambiguous, glyphs.shown_boxes, view);
  put_glyphs(glyphs, view, occupied);
  const std::vector<bool>& glyph_dots = glyphs.dots;
  place_text(console, wide_ambiguous, view, occupied);
  join_word_gaps(occupied);
  mend_split_characters(view, occupied);
  if (!picture) draw_frame_lines(g, glyph_dots, occupied, ambiguous, view);
  return view;
}

int kana_mark_row(const Console& console, const TerminalView& view, int first, int last) {
  const auto says_nothing = [&](int col, int row) {
    const TextCell& text = console.cell(col, row);
    if (text.byte != ' ' || text.half != Half::None || text.reversed) return false;
    const std::string& shown = view[row * kCols + col].utf8;
    return std::ranges::find(kLineChars, shown) != std::end(kLineChars) ||
           std::ranges::find(kAsciiLineChars, shown) != std::end(kAsciiLineChars);
  };
  for (int row = last; row >= first; --row) {
    bool free = true;
    for (int col = kKanaMarkCol; col < kCols && free; ++col) free = says_nothing(col, row);
    if (free) return row;
  }
  return last;
}

}  // namespace kartello
