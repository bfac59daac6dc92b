#include "platform/console.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <exception>
#include <utility>

#include "platform/font.h"
#include "platform/number_format.h"
#include "platform/sjis.h"

namespace kartello {

namespace {

constexpr int kZoneCols = 14;
constexpr int kLabelSlotCols = 6;
constexpr int kMaxLabelChars = 15;
constexpr std::array<int, 10> kLabelSlotStart = {4, 11, 18, 25, 32, 42, 49, 56, 63, 70};
constexpr std::uint8_t kReturn = 13;
constexpr std::uint8_t kBackspace = 8;

// Sets a flag for as long as a step runs, also when it throws.
class Running {
 public:
  explicit Running(bool& flag) : flag_(flag) { flag_ = true; }
  ~Running() { flag_ = false; }
  Running(const Running&) = delete;
  Running& operator=(const Running&) = delete;

 private:
  bool& flag_;
};

}  // namespace

std::string repeat_message() { return sjis::lit("初めからやり直してください"); }

std::optional<std::string> read_field(std::string_view line) {
  std::size_t first = line.find_first_not_of(' ');
  if (first == std::string_view::npos) return std::string();
  std::size_t last = line.find_last_not_of(' ');
  std::string_view field = line.substr(first, last - first + 1);
  bool quoted = false;
  // Neither '"' nor ',' can be the second byte of a Shift-JIS character, so a
  // byte scan is safe.
  for (char c : field) {
    if (c == '"') quoted = !quoted;
    if (c == ',' && !quoted) return std::nullopt;
  }
  if (field.size() >= 2 && field.front() == '"' && field.back() == '"') {
    field = field.substr(1, field.size() - 2);
  }
  return std::string(field);
}

PastedLine first_pasted_line(std::string_view sjis) {
  // Neither CR nor LF can be the second byte of a Shift-JIS character.
  if (sjis.ends_with("\r\n")) {
    sjis.remove_suffix(2);
  } else if (sjis.ends_with('\n') || sjis.ends_with('\r')) {
    sjis.remove_suffix(1);
  }
  const std::size_t line_break = sjis.find_first_of("\r\n");
  if (line_break == std::string_view::npos) return {std::string(sjis), false};
  return {std::string(sjis.substr(0, line_break)), true};
}

// While an input runs: the cursor shows, and HELP is held, so that a press
// cannot take the screen away from under a half-typed line. A press runs at
// the first console call after the input, when the caller has stored what was
// typed. Inputs may run inside one another (a field read again); the
// outermost one holds and gives back.
class Console::InputScope {
 public:
  explicit InputScope(Console& con) : con_(con), exceptions_(std::uncaught_exceptions()) {
    if (con_.input_depth_++ > 0) return;
    con_.help_before_input_ = con_.help_trap_;
    if (con_.help_trap_ == TrapState::On) con_.help_trap_ = TrapState::Held;
    con_.changed();
  }
  ~InputScope() {
    if (--con_.input_depth_ > 0) return;
    // Without a step boundary: the held press must wait for the caller.
    if (con_.help_trap_ == TrapState::Held && con_.help_before_input_ == TrapState::On) {
      con_.help_trap_ = TrapState::On;
    }
    // An input left by a close, a STOP that leaves or the end of a script
    // ended nothing that the press could follow.
    if (std::uncaught_exceptions() > exceptions_) con_.help_pending_ = false;
    con_.changed();
  }
  InputScope(const InputScope&) = delete;
  InputScope& operator=(const InputScope&) = delete;

 private:
  Console& con_;
  int exceptions_;
};

Console::Console(Backend& backend, Font& font) : backend_(backend), font_(font) {
  close_handler_ = [] { throw ProgramEnd{}; };
}

// --- traps and step boundaries ---------------------------------------------

void Console::run_handler(bool& running, const std::function<void()>& handler) {
  if (!handler) return;
  // A copy, because the handler may install another one while it runs.
  std::function<void()> call = handler;
  Running guard(running);
  call();
}

void Console::step_boundary() {
  if (close_pending_ && !in_close_handler_) {
    close_pending_ = false;
    run_close_handler();
  }
  if (stop_pending_ && !in_stop_handler_) {
    stop_pending_ = false;
    run_handler(in_stop_handler_, stop_handler_);
  }
  if (help_pending_ && help_trap_ == TrapState::On && !in_help_handler_) {
    help_pending_ = false;
    run_handler(in_help_handler_, help_handler_);
  }
}

void Console::run_close_handler() {
  // Once the screen is gone nobody can go on with the program: the handler's
  // save is tried once, and the program ends. The screen may go while the
  // handler runs, so it is asked afterwards.
  try {
    run_handler(in_close_handler_, close_handler_);
  } catch (const ProgramEnd&) {
    throw;
  } catch (...) {
    if (screen_ == InputEvent::Screen::Kept) throw;
    throw ScreenLost{};
  }
  if (screen_ != InputEvent::Screen::Kept) throw ProgramEnd{};
}

void Console::set_stop_handler(std::function<void()> handler) {
  step_boundary();
  stop_handler_ = std::move(handler);
}

void Console::set_help_handler(std::function<void()> handler) {
  step_boundary();
  help_handler_ = std::move(handler);
}

void Console::set_help_trap(TrapState state) {
  help_trap_ = state;
  if (state == TrapState::Off) help_pending_ = false;
  step_boundary();
}

void Console::set_close_handler(std::function<void()> handler) {
  step_boundary();
  close_handler_ = std::move(handler);
}

// --- text layer --------------------------------------------------------------

void Console::set_text_window(int first_row, Labels labels) {
  step_boundary();
  window_first_ = std::clamp(first_row, 0, kLabelRow - 1);
  Labels before = labels_;
  labels_ = labels;
  if (labels_ == Labels::Shown) {
    draw_label_row();
  } else if (before == Labels::Shown) {
    clear_row(kLabelRow);
  }
  cursor_row_ = std::min(cursor_row_, window_last_row());
}

void Console::clear_row(int row) {
  for (int col = 0; col < kCols; ++col) set_cell(row * kCols + col, TextCell{});
}

void Console::clear_text() {
  step_boundary();
  for (int row = window_first_; row <= window_last_row(); ++row) clear_row(row);
  cursor_col_ = 0;
  cursor_row_ = window_first_;
}

void Console::clear_graphics() {
  step_boundary();
  for (auto& plane : planes_) plane.fill(0);
  glyph_marks_.clear();
  picture_loaded_ = false;
  changed();
}

void Console::clear_all() {
  clear_text();
  clear_graphics();
}

void Console::locate(int col, int row) {
  step_boundary();
  cursor_col_ = std::clamp(col, 0, kCols - 1);
  cursor_row_ = std::clamp(row, 0, std::min(kRows - 1, backend_.last_shown_row()));
}

void Console::set_colour(int colour) {
  step_boundary();
  colour_ = colour & 7;
}

void Console::put_char(int col, int row, std::string_view ch) {
  const auto colour = static_cast<std::uint8_t>(colour_);
  const auto lead = static_cast<std::uint8_t>(ch[0]);
  const int index = row * kCols + col;
  if (ch.size() == 2 && col + 1 < kCols) {
    const auto trail = static_cast<std::uint8_t>(ch[1]);
    set_cell(index, TextCell{lead, trail, Half::Left, colour, false});
    set_cell(index + 1, TextCell{lead, trail, Half::Right, colour, false});
    return;
  }
  set_cell(index, TextCell{lead, 0, Half::None, colour, false});
}

// Screens print the same text again on every pass of their key loops; only a
// real change counts, so that a backend redraws nothing while nothing moves.
void Console::set_cell(int index, const TextCell& cell) {
  if (text_[index] == cell) return;
  text_[index] = cell;
  changed();
}

void Console::scroll_window() {
  int last = window_last_row();
  for (int row = window_first_; row < last; ++row) {
    std::copy_n(text_.begin() + (row + 1) * kCols, kCols, text_.begin() + row * kCols);
  }
  clear_row(last);
  ++scrolls_;
  changed();
}

int Console::row_after_scrolls(int row, long scrolls_then) const {
  if (row < window_first_ || row > window_last_row()) return row;
  long moved_to = row - (scrolls_ - scrolls_then);
  return moved_to < window_first_ ? -1 : static_cast<int>(moved_to);
}

void Console::new_line() {
  cursor_col_ = 0;
  int last = window_last_row();
  if (cursor_row_ < last) {
    ++cursor_row_;
  } else {
    scroll_window();
    cursor_row_ = last;
  }
}

void Console::write_text(std::string_view text) {
  for (std::size_t pos = 0; pos < text.size();) {
    std::size_t length = sjis::char_length(text, pos);
    if (cursor_col_ >= kCols) new_line();
    // A two-byte character never straddles two rows.
    if (length == 2 && cursor_col_ == kCols - 1) new_line();
    put_char(cursor_col_, cursor_row_, text.substr(pos, length));
    cursor_col_ += static_cast<int>(length);
    pos += length;
  }
}

void Console::print_text_item(std::string_view text) {
  if (cursor_col_ > 0 && cursor_col_ + static_cast<int>(text.size()) > kCols) new_line();
  write_text(text);
}

void Console::zone() {
  int next = (cursor_col_ / kZoneCols + 1) * kZoneCols;
  if (next >= kCols) {
    new_line();
    return;
  }
  write_text(std::string(next - cursor_col_, ' '));
}

void Console::print(std::initializer_list<PrintItem> items, LineEnd end) {
  step_boundary();
  for (const PrintItem& item : items) {
    if (const auto* text = std::get_if<std::string_view>(&item.value)) {
      print_text_item(*text);
    } else if (const auto* number = std::get_if<double>(&item.value)) {
      print_text_item(display_number(*number));
    } else {
      zone();
    }
  }
  if (end == LineEnd::NewLine) new_line();
}

void Console::print_blanks(int count, LineEnd end) {
  step_boundary();
  if (count > 0) write_text(std::string(count, ' '));
  if (end == LineEnd::NewLine) new_line();
}

void Console::draw_label_row() {
  std::array<TextCell, kCols> row{};
  for (int key = 1; key <= 10; ++key) {
    const std::string& label = key_labels_[key];
    int col = kLabelSlotStart[key - 1];
    std::string shown;
    for (std::size_t pos = 0; pos < label.size();) {
      std::size_t length = sjis::char_length(label, pos);
      if (shown.size() + length > kLabelSlotCols) break;
      shown += label.substr(pos, length);
      pos += length;
    }
    shown.resize(kLabelSlotCols, ' ');
    for (std::size_t pos = 0; pos < shown.size();) {
      const auto lead = static_cast<std::uint8_t>(shown[pos]);
      TextCell& cell = row[col + pos];
      if (sjis::char_length(shown, pos) == 2) {
        const auto trail = static_cast<std::uint8_t>(shown[pos + 1]);
        cell = TextCell{lead, trail, Half::Left, 7, true};
        row[col + pos + 1] = TextCell{lead, trail, Half::Right, 7, true};
        pos += 2;
      } else {
        cell = TextCell{lead, 0, Half::None, 7, true};
        ++pos;
      }
    }
  }
  for (int col = 0; col < kCols; ++col) set_cell(kLabelRow * kCols + col, row[col]);
}

void Console::set_key_label(int key, std::string_view text) {
  step_boundary();
  if (key < 1 || key > 10) return;
  key_labels_[key] = sjis::first_chars(text, kMaxLabelChars);
  if (labels_ == Labels::Shown) draw_label_row();
}

const std::string& Console::key_label(int key) const {
  static const std::string kNone;
  if (key < 1 || key > 10) return kNone;
  return key_labels_[key];
}

// --- graphics layer ------------------------------------------------------

int Console::pixel(int x, int y) const {
  if (x < 0 || x >= kWidth || y < 0 || y >= kHeight) return 0;
  int index = y * (kWidth / 8) + x / 8;
  std::uint8_t mask = static_cast<std::uint8_t>(0x80 >> (x % 8));
  int colour = 0;
  for (int p = 0; p < 3; ++p) {
    if (planes_[p][index] & mask) colour |= 1 << p;
  }
  return colour;
}

void Console::set_pixel(int x, int y, int colour) {
  if (x < 0 || x >= kWidth || y < 0 || y >= kHeight) return;
  int index = y * (kWidth / 8) + x / 8;
  std::uint8_t mask = static_cast<std::uint8_t>(0x80 >> (x % 8));
  for (int p = 0; p < 3; ++p) {
    if (colour & (1 << p)) {
      planes_[p][index] |= mask;
    } else {
      planes_[p][index] &= static_cast<std::uint8_t>(~mask);
    }
  }
}

void Console::line(int x1, int y1, int x2, int y2, int colour) {
  step_boundary();
  colour &= 7;
  int dx = std::abs(x2 - x1);
  int dy = -std::abs(y2 - y1);
  int sx = x1 < x2 ? 1 : -1;
  int sy = y1 < y2 ? 1 : -1;
  int error = dx + dy;
  for (;;) {
    set_pixel(x1, y1, colour);
    if (x1 == x2 && y1 == y2) break;
    int twice = 2 * error;
    if (twice >= dy) {
      error += dy;
      x1 += sx;
    }
    if (twice <= dx) {
      error += dx;
      y1 += sy;
    }
  }
  changed();
}

void Console::box(int x1, int y1, int x2, int y2, int colour) {
  line(x1, y1, x2, y1, colour);
  line(x2, y1, x2, y2, colour);
  line(x2, y2, x1, y2, colour);
  line(x1, y2, x1, y1, colour);
}

void Console::fill_box(int x1, int y1, int x2, int y2, int colour) {
  step_boundary();
  colour &= 7;
  int left = std::max(std::min(x1, x2), 0);
  int right = std::min(std::max(x1, x2), kWidth - 1);
  int top = std::max(std::min(y1, y2), 0);
  int bottom = std::min(std::max(y1, y2), kHeight - 1);
  for (int y = top; y <= bottom; ++y) {
    for (int x = left; x <= right; ++x) set_pixel(x, y, colour);
  }
  // Glyphs the box covers completely are gone from the screen.
  std::erase_if(glyph_marks_, [&](const GlyphMark& mark) {
    return mark.x >= left && mark.x + 15 <= right && mark.y >= top && mark.y + 15 <= bottom;
  });
  changed();
}

void Console::put_glyph(int x, int y, std::uint16_t jis, int fg, int bg) {
  step_boundary();
  fg &= 7;
  bg &= 7;
  const Glyph& glyph = font_.full_width(jis);
  int dots = 0;
  for (int row = 0; row < 16; ++row) {
    for (int col = 0; col < 16; ++col) {
      bool dot = glyph[row] & (0x8000 >> col);
      dots += dot;
      set_pixel(x + col, y + row, dot ? fg : bg);
    }
  }
  std::erase_if(glyph_marks_, [&](const GlyphMark& mark) { return mark.x == x && mark.y == y; });
  glyph_marks_.push_back(GlyphMark{x, y, jis, fg, bg, dots});
  changed();
}

void Console::reset_palette() {
  step_boundary();
  for (int i = 0; i < 8; ++i) change_palette(i, i);
}

void Console::set_palette(int index, int colour) {
  step_boundary();
  change_palette(index & 7, colour & 7);
}

void Console::change_palette(int index, int colour) {
  if (palette_[index] == colour) return;
  palette_[index] = colour;
  changed();
}

void Console::load_plane(Plane plane, std::string_view bytes) {
  step_boundary();
  auto& target = planes_[static_cast<int>(plane) % 3];
  std::size_t count = std::min(bytes.size(), target.size());
  std::copy_n(bytes.begin(), count, target.begin());
  picture_loaded_ = true;
  changed();
}

void Console::port_write(std::uint8_t value) {
  step_boundary();
  ++port_writes_;
  // Screens write the port on every poll; only the latest writes are kept.
  if (port_log_.size() >= kPortLogKept) {
    port_log_.erase(port_log_.begin(), port_log_.begin() + kPortLogKept / 2);
  }
  port_log_.push_back(value);
}

// --- sound -------------------------------------------------------------------

void Console::beep() {
  step_boundary();
  ++beeps_;
  backend_.beep();
}

void Console::buzzer(bool on) {
  step_boundary();
  ++buzzer_switches_;
  buzzer_on_ = on;
  backend_.buzzer(on);
}

// --- keyboard ----------------------------------------------------------------

void Console::present_if_changed() {
  if (revision_ == presented_revision_) return;
  presented_revision_ = revision_;
  backend_.present(*this);
}

std::string Console::take_label_char() {
  std::size_t length = sjis::char_length(pending_label_, 0);
  std::string key = pending_label_.substr(0, length);
  pending_label_.erase(0, length);
  return key;
}

std::string Console::accept(const InputEvent& event) {
  switch (event.kind) {
    case InputEvent::Kind::Char:
      return event.text;
    case InputEvent::Kind::Function:
      if (event.number < 1 || event.number > 10) return {};
      pending_label_ = key_labels_[event.number];
      if (pending_label_.empty()) return {};
      return take_label_char();
    case InputEvent::Kind::Stop:
      // A press while the handler runs does not start it again on top of itself.
      if (!in_stop_handler_) stop_pending_ = true;
      return {};
    case InputEvent::Kind::Help:
      if (help_trap_ != TrapState::Off && !in_help_handler_) help_pending_ = true;
      return {};
    case InputEvent::Kind::Idle:
      return {};
    case InputEvent::Kind::Paste:
      // Only an input takes text; a paste anywhere else would run as commands.
      if (reading_line_) {
        pasted_ = event;
      } else {
        beep();
      }
      return {};
    case InputEvent::Kind::Close:
      // A screen once gone stays gone, even when that news comes while the
      // handler runs; the request itself is then absorbed.
      if (event.screen != InputEvent::Screen::Kept) screen_ = event.screen;
      if (!in_close_handler_) close_pending_ = true;
      step_boundary();
      return {};
  }
  return {};
}

std::string Console::poll_key() {
  step_boundary();
  ++polls_;
  if (!pending_label_.empty()) return take_label_char();
  present_if_changed();
  std::optional<InputEvent> event = backend_.poll_event(PollFor::Input);
  if (event) {
    std::string key = accept(*event);
    if (!key.empty()) return key;
  }
  backend_.idle_poll();
  return {};
}

std::string Console::check_key() {
  step_boundary();
  ++polls_;
  if (!pending_label_.empty()) return take_label_char();
  // Showing every change of a scan that passes thousands of items a second
  // would cost more than the scan; a few frames a second show its progress.
  const auto now = std::chrono::steady_clock::now();
  if (now - last_work_present_ >= kWorkFrameInterval) {
    last_work_present_ = now;
    present_if_changed();
  }
  std::optional<InputEvent> event = backend_.poll_event(PollFor::Work);
  return event ? accept(*event) : std::string{};
}

bool Console::work_frame_due() const {
  // A little early, so that the frame is due by the check that follows.
  constexpr auto kMargin = std::chrono::milliseconds(1);
  return std::chrono::steady_clock::now() - last_work_present_ >= kWorkFrameInterval - kMargin;
}

void Console::discard_keys(int count) {
  for (int i = 0; i < count; ++i) {
    step_boundary();
    ++polls_;
    if (!pending_label_.empty()) {
      take_label_char();
      continue;
    }
    std::optional<InputEvent> event = backend_.poll_event(PollFor::Discard);
    if (event) accept(*event);
  }
}

std::string Console::wait_key() {
  step_boundary();
  if (!pending_label_.empty()) return take_label_char();
  for (;;) {
    present_if_changed();
    std::string key = accept(backend_.wait_event());
    if (!key.empty()) return key;
    // A trap key pressed while waiting runs its handler now; the wait goes
    // on when it returns.
    step_boundary();
  }
}

bool Console::accept_any_key(const InputEvent& event) {
  const bool key =
      event.kind == InputEvent::Kind::Char ||
      (event.kind == InputEvent::Kind::Function && event.number >= 1 && event.number <= 10);
  accept(event);
  if (key) pending_label_.clear();
  return key;
}

bool Console::poll_any_key() {
  step_boundary();
  ++polls_;
  if (!pending_label_.empty()) {
    take_label_char();
    return true;
  }
  present_if_changed();
  std::optional<InputEvent> event = backend_.poll_event(PollFor::Input);
  if (event && accept_any_key(*event)) return true;
  backend_.idle_poll();
  return false;
}

void Console::wait_any_key() {
  step_boundary();
  if (!pending_label_.empty()) {
    take_label_char();
    return;
  }
  for (;;) {
    present_if_changed();
    if (accept_any_key(backend_.wait_event())) return;
    step_boundary();
  }
}

void Console::show_echo(const std::string& line, Echo& echo) {
  std::size_t room = static_cast<std::size_t>(kCols - echo.first_col);
  std::size_t start = 0;
  // Shows the end of a line that does not fit the rest of the row.
  while (line.size() - start > room) start += sjis::char_length(line, start);
  int shown = static_cast<int>(line.size() - start);
  for (std::size_t pos = start; pos < line.size();) {
    std::size_t length = sjis::char_length(line, pos);
    put_char(echo.first_col + static_cast<int>(pos - start), echo.row,
             std::string_view(line).substr(pos, length));
    pos += length;
  }
  for (int i = shown; i < echo.cols; ++i) put_char(echo.first_col + i, echo.row, " ");
  echo.cols = shown;
  cursor_row_ = echo.row;
  cursor_col_ = echo.first_col + shown;
  changed();
}

std::string Console::wait_line_key() {
  for (;;) {
    step_boundary();
    if (!pending_label_.empty()) return take_label_char();
    // Only while waiting: a handler that runs at a step boundary (the STOP
    // box) has no line input, and a paste there is dropped.
    Running waiting(reading_line_);
    present_if_changed();
    std::string key = accept(backend_.wait_event());
    if (!key.empty() || pasted_) return key;
  }
}

void Console::type_paste(std::string& line, const InputEvent& paste, std::size_t max_bytes) {
  const PastedLine first = first_pasted_line(paste.text);
  bool left_out = first.cut || paste.number > 0;
  for (std::size_t pos = 0; pos < first.text.size();) {
    const std::size_t length = sjis::char_length(first.text, pos);
    const std::string_view ch = std::string_view(first.text).substr(pos, length);
    pos += length;
    const auto byte = static_cast<std::uint8_t>(ch[0]);
    if (length == 1 && (byte < 0x20 || byte == 0x7F)) continue;  // a tab, as typed
    if (line.size() + ch.size() > max_bytes) {
      left_out = true;
      break;
    }
    line += ch;
  }
  if (left_out) beep();
}

std::string Console::read_line(std::string_view prompt, Echo& echo, std::size_t max_bytes,
                               LineEnd end) {
  if (!prompt.empty()) print({prompt}, LineEnd::Stay);
  if (cursor_col_ >= kCols) new_line();
  echo = Echo{cursor_row_, cursor_col_, 0, scrolls_};
  InputScope scope(*this);
  const std::size_t limit = std::min(max_bytes, kMaxLineBytes);
  std::string line;
  for (;;) {
    std::string key = wait_line_key();
    if (pasted_) {
      const InputEvent paste = *std::exchange(pasted_, std::nullopt);
      type_paste(line, paste, limit);
      show_echo(line, echo);
      continue;
    }
    auto first = static_cast<std::uint8_t>(key[0]);
    if (key.size() == 1 && first == kReturn) break;
    if (key.size() == 1 && first == kBackspace) {
      if (line.empty()) continue;
      std::size_t last = 0;
      for (std::size_t pos = 0; pos < line.size(); pos += sjis::char_length(line, pos)) {
        last = pos;
      }
      line.erase(last);
      show_echo(line, echo);
      continue;
    }
    if (key.size() == 1 && (first < 0x20 || first == 0x7F)) continue;
    if (line.size() + key.size() > limit) {
      beep();
      continue;
    }
    line += key;
    show_echo(line, echo);
  }
  cursor_row_ = echo.row;
  cursor_col_ = echo.first_col + echo.cols;
  if (end == LineEnd::NewLine) new_line();
  changed();
  return line;
}

std::string Console::line_input(std::string_view prompt, std::size_t max_bytes) {
  step_boundary();
  Echo echo;
  return read_line(prompt, echo, max_bytes);
}

// The field as typed when `line` gives one of the `kind` asked for: a
// number that can be held, or any field. nullopt when it must be typed again.
std::optional<std::string> Console::take_field(const std::string& line, FieldKind kind,
                                               double* number) {
  std::optional<std::string> field = kartello::read_field(line);
  if (!field || kind == FieldKind::Text) return field;
  if (field->empty()) {
    *number = 0;
    return field;
  }
  // A number too large to hold is refused like text: it would turn into
  // nonsense as a page number or a count.
  std::optional<double> value = parse_number(*field);
  if (!value || !std::isfinite(*value)) return std::nullopt;
  *number = *value;
  return field;
}

void Console::keep_rows(RepeatRows& rows, int first) {
  rows.first = first;
  rows.cells.assign(text_.begin() + first * kCols, text_.begin() + (window_last_row() + 1) * kCols);
}

void Console::restore_rows(const RepeatRows& rows) {
  const int first_index = rows.first * kCols;
  const int count =
      std::min(static_cast<int>(rows.cells.size()), (window_last_row() + 1) * kCols - first_index);
  for (int i = 0; i < count; ++i) set_cell(first_index + i, rows.cells[i]);
}

std::string Console::read_field(std::string_view prompt, FieldKind kind, double* number,
                                Repeat repeat, const FieldCheck& accept) {
  step_boundary();
  InputScope scope(*this);
  const std::string again = repeat_message();
  int start_col = cursor_col_;
  int start_row = cursor_row_;
  RepeatRows repeats;
  for (;;) {
    long scrolls_before = scrolls_;
    Echo echo;
    std::string line = read_line(prompt, echo, kMaxLineBytes, LineEnd::Stay);
    const int last = window_last_row();
    std::optional<std::string> field = take_field(line, kind, number);
    if (field && kind == FieldKind::Text && accept && !accept(*field)) field.reset();
    if (field) {
      if (repeats.first < 0) {
        new_line();
      } else {
        // After repeats the line ends without scrolling, and rows the
        // repeats had to clear to start over show what they showed before.
        if (repeats.restarted) restore_rows(repeats);
        cursor_col_ = 0;
        cursor_row_ = std::min(echo.row + 1, last);
      }
      return *field;
    }
    if (echo.row >= last && repeats.first < 0) {
      // No row below the input for the message: the window scrolls, as a
      // print on its last row does. No screen asks on its last row.
      new_line();
      print({again});
      if (repeat == Repeat::AtStart) restart_at(start_col, start_row, scrolls_before, echo);
      continue;
    }
    if (repeats.first < 0) keep_rows(repeats, echo.row + 1);
    // Below the message the typed text stays where it was, as the question
    // above it does, and the next answer is read below the message. When
    // that would pass the window's last row the repeats start over on the
    // first row they used, on rows cleared for them: nothing scrolls.
    int message_row = echo.row + 1;
    const bool below = repeat == Repeat::BelowMessage && repeats.first < last;
    if (below && message_row + 1 > last) {
      for (int row = repeats.first; row <= last; ++row) clear_row(row);
      repeats.restarted = true;
      message_row = repeats.first;
    }
    locate(0, message_row);
    if (below) {
      print({again});
      continue;
    }
    // Otherwise the step starts again where it began, on a clean field; the
    // message is not ended, which on the last row would scroll.
    print({again}, LineEnd::Stay);
    restart_at(start_col, start_row, scrolls_before, echo);
  }
}

// Takes the refused answer's echo away and puts the cursor where the input
// began, following the rows the window scrolled since (the prompt itself may
// have scrolled it before the echo was placed).
void Console::restart_at(int start_col, int& start_row, long scrolls_before, const Echo& echo) {
  int start_now = row_after_scrolls(start_row, scrolls_before);
  start_row = start_now < 0 ? window_first_ : start_now;
  int echo_now = row_after_scrolls(echo.row, echo.scrolls);
  if (echo_now >= 0) {
    for (int i = 0; i < echo.cols; ++i) put_char(echo.first_col + i, echo_now, " ");
  }
  locate(start_col, start_row);
}

std::string Console::field_input(std::string_view prompt, Repeat repeat) {
  return read_field(prompt, FieldKind::Text, nullptr, repeat);
}

std::string Console::field_input(std::string_view prompt, Repeat repeat, const FieldCheck& accept) {
  return read_field(prompt, FieldKind::Text, nullptr, repeat, accept);
}

double Console::number_input(std::string_view prompt, Repeat repeat) {
  double value = 0;
  read_field(prompt, FieldKind::Number, &value, repeat);
  return value;
}

// --- pacing ------------------------------------------------------------------

void Console::pause(long idle_count) {
  step_boundary();
  present_if_changed();
  backend_.idle_pause(idle_count);
  // A trap key pressed during the pause runs its handler when the pause
  // ends, as it would between any two steps.
  if (std::optional<InputEvent> trap = backend_.trap_after_pause(idle_count)) {
    accept(*trap);
    step_boundary();
  }
}

// --- the model -----------------------------------------------------------

std::optional<Console::TextPos> Console::input_cursor() const {
  if (!reading_line_) return std::nullopt;
  return TextPos{std::min(cursor_col_, kCols - 1), cursor_row_};
}

std::string Console::text_row_utf8(int row) const {
  if (row < 0 || row >= kRows) return {};
  // A full-width character shows where both its halves stand and an
  // orphaned half as a blank; a lone lead byte, which would pair with the
  // next cell, shows as "?".
  std::string bytes(kCols, ' ');
  for (int col = 0; col < kCols; ++col) {
    const TextCell& here = cell(col, row);
    if (col + 1 < kCols && here.pairs_with(cell(col + 1, row))) {
      bytes[col] = static_cast<char>(here.byte);
      bytes[col + 1] = static_cast<char>(here.trail);
      ++col;
    } else if (here.half == Half::None) {
      bytes[col] = sjis::is_lead_byte(here.byte) ? '?' : static_cast<char>(here.byte);
    }
  }
  std::string utf8 = sjis::to_utf8(bytes);
  utf8.erase(utf8.find_last_not_of(' ') + 1);
  return utf8;
}

std::vector<std::string> Console::text_rows_utf8() const {
  std::vector<std::string> rows;
  rows.reserve(kRows);
  for (int row = 0; row < kRows; ++row) rows.push_back(text_row_utf8(row));
  return rows;
}

}  // namespace kartello
