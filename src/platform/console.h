#pragma once
// The console model: the whole visible PC-98 machine, independent of any
// backend. An 80x25 text layer (Shift-JIS cells with colours, a text window,
// a cursor, the function-key label row) over a 640x400 graphics layer of three
// bit planes, a palette, the keyboard with function keys and the STOP and HELP
// traps, the beep, the buzzer and the display port.
//
// Every public call is a step boundary: a pending STOP or HELP press runs its
// handler first. Screens talk to this class only.

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/backend.h"

namespace kartello {

enum class Labels { Hidden, Shown };
enum class LineEnd { NewLine, Stay };
enum class TrapState { Off, On, Held };
enum class Plane { Blue = 0, Red = 1, Green = 2 };
// Where a field or number input starts again after a refused answer: at the
// start of its prompt, printed again, or at the cursor below the repeat
// message, where the question printed before the input is not asked again.
enum class Repeat { AtStart, BelowMessage };

// One item of a print call: text (Shift-JIS), a number in display form, or
// the comma separator that moves to the next zone of 14 columns.
class Font;

struct Zone {};
struct PrintItem {
  std::variant<std::string_view, double, Zone> value;
  PrintItem(std::string_view text) : value(text) {}
  PrintItem(const std::string& text) : value(std::string_view(text)) {}
  PrintItem(const char* text) : value(std::string_view(text)) {}
  PrintItem(double number) : value(number) {}
  PrintItem(int number) : value(static_cast<double>(number)) {}
  PrintItem(long number) : value(static_cast<double>(number)) {}
  PrintItem(Zone zone) : value(zone) {}
};
inline constexpr Zone kZone{};

// Which half of a full-width character a text cell holds. As in the PC-98's
// text memory, both cells of a full-width character hold the whole character
// and know their half, so that a cell overwritten on its own leaves the other
// cell showing its own half of the glyph.
enum class Half : std::uint8_t { None, Left, Right };

struct TextCell {
  std::uint8_t byte = ' ';  // a one-byte character, or the lead byte of a full-width one
  std::uint8_t trail = 0;   // the trail byte of a full-width character, else 0
  Half half = Half::None;
  std::uint8_t colour = 7;
  bool reversed = false;  // the function-key label row
  bool operator==(const TextCell&) const = default;
  // Whether this cell and `right`, the cell after it on the row, hold the two
  // halves of one full-width character (and are drawn as one character).
  bool pairs_with(const TextCell& right) const {
    return half == Half::Left && right.half == Half::Right && right.byte == byte &&
           right.trail == trail;
  }
};

class Console {
 public:
  static constexpr int kCols = 80;
  static constexpr int kRows = 25;
  static constexpr int kWidth = 640;
  static constexpr int kHeight = 400;
  static constexpr int kPlaneBytes = kWidth / 8 * kHeight;  // 32000
  static constexpr int kLabelRow = 24;

  // `font` draws the glyphs the graphics layer is given and those of the
  // text layer when the console is composed; it outlives the console.
  Console(Backend& backend, Font& font);

  // --- text layer -------------------------------------------------------
  // Rows from `first_row` (0, 1 or 2) to row 24, or to 23 while row 24 shows
  // the ten function-key labels. Clearing and scrolling act inside it. On a
  // screen that does not show row 24 at all, the window ends at row 23.
  void set_text_window(int first_row, Labels labels);
  void clear_text();      // the window's rows; the cursor goes to its top left
  void clear_graphics();  // all three planes to colour 0
  void clear_all();
  // Moves the cursor; a position off the screen (or below the last row it
  // shows) is clamped onto it.
  void locate(int col, int row);
  void set_colour(int colour);  // 0-7; other values use their low three bits
  // Prints the items at the cursor: a comma zone moves to the next multiple
  // of 14 columns, an item too long for the rest of the row starts on the
  // next row, text longer than a row wraps, and the window scrolls at its
  // last row. Then the line ends unless `end` is LineEnd::Stay.
  void print(std::initializer_list<PrintItem> items, LineEnd end = LineEnd::NewLine);
  void print_blanks(int count, LineEnd end = LineEnd::Stay);
  int cursor_col() const { return cursor_col_; }
  int cursor_row() const { return cursor_row_; }
  int text_colour() const { return colour_; }

  // --- graphics layer ---------------------------------------------------
  // Corners in pixels, both included, in either order; colours 0-7 (other
  // values use their low three bits); dots off the screen are dropped.
  void line(int x1, int y1, int x2, int y2, int colour);
  void box(int x1, int y1, int x2, int y2, int colour);       // outline
  void fill_box(int x1, int y1, int x2, int y2, int colour);  // filled
  // A full-width glyph by JIS X 0208 code with its 16x16 cell's top left at
  // (x, y): set dots in `fg`, the rest of the cell in `bg`.
  void put_glyph(int x, int y, std::uint16_t jis, int fg, int bg);
  // Every graphics colour shows as its standard colour again.
  void reset_palette();
  // Graphics colour `index` shows as standard colour `colour` (both 0-7).
  void set_palette(int index, int colour);
  // Loads a raw plane image (80 bytes a row, MSB leftmost); shorter data
  // leaves the rest of the plane as it was.
  void load_plane(Plane plane, std::string_view bytes);
  // Whether a plane image was loaded since the graphics layer was last
  // cleared: the screen shows a picture rather than lines and boxes.
  bool picture_loaded() const { return picture_loaded_; }
  // A write to display port 0x74: counted and logged, nothing else.
  void port_write(std::uint8_t value);

  // --- sound ------------------------------------------------------------
  // Counted and passed to the backend.
  void beep();
  void buzzer(bool on);

  // --- keyboard ---------------------------------------------------------
  // The next typed character (one or two bytes) or "" when none; no echo.
  std::string poll_key();
  // Polls `count` times and drops what comes: the rest of a function key's
  // label. Never waits and never takes keys a key script has not yet typed.
  void discard_keys(int count);
  // Waits for one character; no echo.
  std::string wait_key();
  // For screens that wait for any key: a function key counts as a key even
  // when its label is empty, and the press is used for nothing else (the
  // label it would type is dropped). A character still pending from an
  // earlier function key counts as a key too. poll_any_key polls once and
  // tells whether a key came; wait_any_key waits for one.
  bool poll_any_key();
  void wait_any_key();
  // The next typed character or "" when none, for work loops that check the
  // keyboard once per item (a scan, a print run): never waits and never
  // paces, and shows what changed at most every 20 ms. A used-up key script
  // reads as no key, so scripted work runs to its end.
  std::string check_key();
  // Whether the next check_key will show what changed (or it is due within
  // a millisecond). A work loop whose
  // progress text changes with every item need only write it when this is
  // true, or before it stops to wait: every frame shown is then up to date.
  bool work_frame_due() const;
  // Prints `prompt` unchanged, then reads a line typed at the cursor up to
  // RETURN with echo and backspace editing (whole characters). The echo
  // stays on the cursor's row, showing the end of a line longer than the
  // rest of the row. At most `max_bytes` (255 unless less is asked): a
  // character that would pass them beeps and is not taken.
  // A paste types its first line into the input and never ends it: one line
  // break at its very end is dropped, and what follows an inner break, what
  // would pass `max_bytes` and characters without a Shift-JIS form are left
  // out with one beep. A paste anywhere else is dropped with one beep.
  // While an input waits, a HELP press is held: it runs at the first console
  // call after the input has ended, once the caller has what was typed.
  static constexpr std::size_t kMaxLineBytes = 255;
  std::string line_input(std::string_view prompt = {}, std::size_t max_bytes = kMaxLineBytes);
  // One field: outer blanks dropped, double quotes may enclose commas. A
  // comma outside quotes prints the repeat message and the step repeats as
  // `repeat` says: from the cursor position it started at (the typed text
  // taken away), or below the message.
  std::string field_input(std::string_view prompt = {}, Repeat repeat = Repeat::AtStart);
  // The same, and a field that `accept` refuses repeats in the same way: for
  // values a file must give back as they were typed.
  using FieldCheck = std::function<bool(std::string_view)>;
  std::string field_input(std::string_view prompt, Repeat repeat, const FieldCheck& accept);
  // A field read as a number; not a number, or one too large to hold,
  // repeats like a stray comma. An empty line gives 0.
  double number_input(std::string_view prompt = {}, Repeat repeat = Repeat::AtStart);
  // Key 1-10, up to 15 characters; empty clears it.
  void set_key_label(int key, std::string_view text);
  const std::string& key_label(int key) const;

  // --- traps ------------------------------------------------------------
  // A handler runs at the next console call after its key was pressed and
  // is never re-entered while it runs. It may return (the interrupted work
  // goes on) or throw to leave the interrupted work.
  void set_stop_handler(std::function<void()> handler);
  void set_help_handler(std::function<void()> handler);
  void set_help_trap(TrapState state);  // Off drops presses; Held keeps one
  TrapState help_trap() const { return help_trap_; }
  // Runs when the backend asks to close the program; the default ends the
  // program as "9" on the main menu does (throws ProgramEnd). Further close
  // requests while it runs are absorbed. When the screen is gone the program
  // ends after the handler whatever it does: ProgramEnd when it returns or
  // ends the program, ScreenLost when it fails.
  void set_close_handler(std::function<void()> handler);
  // Why the latest close request came; Kept when none came or the screen
  // is still there.
  InputEvent::Screen screen_state() const { return screen_; }

  // Where the next character of a line, field or number input goes while
  // the input waits for keys; nullopt outside inputs. A backend that shows
  // the screen draws its cursor there; compositions and text dumps leave it
  // out.
  struct TextPos {
    int col = 0;
    int row = 0;
    bool operator==(const TextPos&) const = default;
  };
  std::optional<TextPos> input_cursor() const;

  // --- the machine ------------------------------------------------------
  // The name of the backend that shows this console ("window", "terminal",
  // "headless"), for screens that tell the user where they run. Whoever
  // makes the backend names it; "headless" until then.
  void set_backend_name(std::string name) { backend_name_ = std::move(name); }
  const std::string& backend_name() const { return backend_name_; }
  // The glyphs this console draws with.
  Font& font() const { return font_; }

  // --- pacing -----------------------------------------------------------
  // Shows what changed, then lets `idle_count` idle counts pass (about
  // 0.25 ms each on a real screen, none headless).
  void pause(long idle_count);

  // --- the model, for composition, backends and tests -------------------
  const TextCell& cell(int col, int row) const { return text_[row * kCols + col]; }
  // The 25 rows as UTF-8, trailing blanks trimmed (the --dump-text form).
  std::vector<std::string> text_rows_utf8() const;
  std::string text_row_utf8(int row) const;
  // Colour 0-7 of the graphics pixel (x, y), before the palette.
  int pixel(int x, int y) const;
  const std::array<std::uint8_t, kPlaneBytes>& plane(Plane p) const {
    return planes_[static_cast<int>(p)];
  }
  int palette(int index) const { return palette_[index & 7]; }
  int window_first_row() const { return window_first_; }
  Labels labels() const { return labels_; }
  // The window's last row: above the label row while it is shown, and never
  // below the last row the screen shows.
  int window_last_row() const {
    return std::min(labels_ == Labels::Shown ? kLabelRow - 1 : kLabelRow,
                    backend_.last_shown_row());
  }
  // Counters and logs of what the program did, for tests and backends.
  int beep_count() const { return beeps_; }
  int buzzer_switch_count() const { return buzzer_switches_; }
  bool buzzer_on() const { return buzzer_on_; }
  // The latest display-port writes (at most kPortLogKept), oldest first, and
  // the number of all writes.
  const std::vector<std::uint8_t>& port_log() const { return port_log_; }
  long port_write_count() const { return port_writes_; }
  static constexpr std::size_t kPortLogKept = 1024;
  long poll_count() const { return polls_; }
  // Counts every change of what is visible; backends redraw when it moves.
  std::uint64_t revision() const { return revision_; }
  // Text written on the graphics layer by put_glyph, kept so that a backend
  // without pixels can still show it as characters.
  struct GlyphMark {
    int x, y;
    std::uint16_t jis;
    int fg, bg;
    int dots = 0;  // the dots the glyph set in `fg`
  };
  const std::vector<GlyphMark>& glyph_marks() const { return glyph_marks_; }

 private:
  // Where line_input echoed its text: the row, the first column, how many
  // columns it last filled, and the window's scroll count when it was placed.
  struct Echo {
    int row = 0;
    int first_col = 0;
    int cols = 0;
    long scrolls = 0;
  };
  enum class FieldKind { Text, Number };
  class InputScope;

  void step_boundary();
  void changed() { ++revision_; }
  void present_if_changed();
  // Takes a backend event: returns the character it types ("" for none) and
  // notes trap presses and close requests.
  std::string accept(const InputEvent& event);
  // Takes `event` for an any-key wait; true when it is a key.
  bool accept_any_key(const InputEvent& event);
  std::string take_label_char();
  void run_handler(bool& running, const std::function<void()>& handler);
  void run_close_handler();

  // Puts the character `ch` (one byte, or the two bytes of a full-width
  // character, which takes this cell and the next) at (col, row) in the
  // current colour.
  void put_char(int col, int row, std::string_view ch);
  void set_cell(int index, const TextCell& cell);
  void change_palette(int index, int colour);
  void print_text_item(std::string_view text);
  void write_text(std::string_view text);
  void zone();
  void new_line();
  void scroll_window();
  void clear_row(int row);
  // Where text that stood on `row` is after the scrolls since `scrolls_then`:
  // a row inside the window moves up with it, a row outside stays; -1 when
  // the text scrolled out of the window.
  int row_after_scrolls(int row, long scrolls_then) const;
  void draw_label_row();
  void set_pixel(int x, int y, int colour);

  // Waits for the next character typed into a line input; "" when a paste
  // came instead, which is then in `pasted_`.
  std::string wait_line_key();
  void type_paste(std::string& line, const InputEvent& paste, std::size_t max_bytes);
  // The rows from `first` to the window's last row, as they stood before a
  // field input's first repeat; `restarted` once the repeats cleared them to
  // start over.
  struct RepeatRows {
    int first = -1;
    bool restarted = false;
    std::vector<TextCell> cells;
  };

  std::string read_line(std::string_view prompt, Echo& echo, std::size_t max_bytes = kMaxLineBytes,
                        LineEnd end = LineEnd::NewLine);
  void show_echo(const std::string& line, Echo& echo);
  std::string read_field(std::string_view prompt, FieldKind kind, double* number, Repeat repeat,
                         const FieldCheck& accept = {});
  static std::optional<std::string> take_field(const std::string& line, FieldKind kind,
                                               double* number);
  void restart_at(int start_col, int& start_row, long scrolls_before, const Echo& echo);
  void keep_rows(RepeatRows& rows, int first);
  void restore_rows(const RepeatRows& rows);

  Backend& backend_;
  Font& font_;
  std::string backend_name_ = "headless";
  std::array<TextCell, kCols * kRows> text_{};
  std::array<std::array<std::uint8_t, kPlaneBytes>, 3> planes_{};
  std::array<int, 8> palette_{0, 1, 2, 3, 4, 5, 6, 7};
  int window_first_ = 0;
  Labels labels_ = Labels::Hidden;
  int cursor_col_ = 0;
  int cursor_row_ = 0;
  int colour_ = 7;
  std::array<std::string, 11> key_labels_{};
  std::string pending_label_;  // characters of a function key still to be typed
  std::function<void()> stop_handler_;
  std::function<void()> help_handler_;
  std::function<void()> close_handler_;
  TrapState help_trap_ = TrapState::Off;
  bool stop_pending_ = false;
  bool help_pending_ = false;
  bool close_pending_ = false;
  bool in_stop_handler_ = false;
  bool in_help_handler_ = false;
  bool in_close_handler_ = false;
  int input_depth_ = 0;  // inputs running, one inside another
  TrapState help_before_input_ = TrapState::Off;
  bool reading_line_ = false;  // a line input waits for its keys
  std::optional<InputEvent> pasted_;
  InputEvent::Screen screen_ = InputEvent::Screen::Kept;
  int beeps_ = 0;
  int buzzer_switches_ = 0;
  bool buzzer_on_ = false;
  std::vector<std::uint8_t> port_log_;
  long port_writes_ = 0;
  long polls_ = 0;
  std::uint64_t revision_ = 0;
  std::vector<GlyphMark> glyph_marks_;
  bool picture_loaded_ = false;
  std::uint64_t presented_revision_ = ~std::uint64_t{0};
  long scrolls_ = 0;  // lets an input step follow its row when the window scrolls
  std::chrono::steady_clock::time_point last_work_present_{};
  static constexpr std::chrono::milliseconds kWorkFrameInterval{20};
};

// The message of an input that must be typed again ("start again").
std::string repeat_message();

// One input field from a typed line: outer blanks dropped, double quotes that
// enclose the whole field removed. nullopt when a comma stands outside double
// quotes (the line must be typed again).
std::optional<std::string> read_field(std::string_view line);

// What a paste types into a line input: its text up to the first line break
// (CR, LF or CR LF), after one break at its very end is dropped. `cut` tells
// that more lines came after it.
struct PastedLine {
  std::string text;
  bool cut = false;
  bool operator==(const PastedLine&) const = default;
};
PastedLine first_pasted_line(std::string_view sjis);

// Thrown to end the program (the main menu's "9", the exit screen, closing
// the window). The runner catches it.
struct ProgramEnd {};

// Thrown when the screen is gone and the close handler failed (its save did
// not succeed): nobody can see an error screen, so the program ends with a
// failure status. The runner catches it.
struct ScreenLost {};

}  // namespace kartello
