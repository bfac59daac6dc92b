#include "platform/terminal/terminal_backend.h"

#define NCURSES_NOMACROS 1
#include <curses.h>
#include <dlfcn.h>
#include <langinfo.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <term.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <deque>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/console.h"
#include "platform/idle_pacing.h"
#include "platform/kana_layout.h"
#include "platform/script_feed.h"
#include "platform/sound_log.h"
#include "platform/terminal/job_control.h"
#include "platform/terminal/terminal_charset.h"
#include "platform/terminal/terminal_keys.h"
#include "platform/terminal/terminal_view.h"

namespace kartello {
namespace {
// Set while a terminal that draws ambiguous-width characters wide is in use.
std::atomic<bool> g_ambiguous_wide{false};
}  // namespace
}  // namespace kartello

// Curses counts the cells of a character with the C library's wcwidth(),
// which calls the ambiguous-width characters narrow in a UTF-8 locale; a
// terminal that draws them wide would then run ahead of curses' idea of its
// cursor and shift the rest of the row. This wcwidth() answers for curses as
// the terminal draws. In the view shown then, the only one-cell characters
// beyond ASCII are the half-width katakana and the yen sign; every other one
// stands in two cells.
extern "C" int wcwidth(wchar_t c) noexcept {
  using Width = int (*)(wchar_t);
  static const Width library = reinterpret_cast<Width>(dlsym(RTLD_NEXT, "wcwidth"));
  const int width = library != nullptr ? library(c) : (c < 0x7F ? 1 : 2);
  if (width == 1 && kartello::g_ambiguous_wide && c >= 0x80 && c != L'¥' &&
      !(c >= 0xFF61 && c <= 0xFF9F)) {
    return 2;
  }
  return width;
}

namespace kartello {
namespace {

using Clock = std::chrono::steady_clock;

// How long the rest of an escape sequence may take to arrive before a lone
// ESC counts as the ESC key: long enough for a remote terminal, too short to
// notice.
constexpr auto kEscapeWait = std::chrono::milliseconds(30);
// A work loop checks for a key once per item, far more often than a key can
// come: the terminal is read at most this often there.
constexpr auto kWorkReadInterval = std::chrono::milliseconds(1);
// Bells closer together than this are one: a buzzer burst rings once.
constexpr auto kBellGap = std::chrono::milliseconds(150);
// How long a bracketed paste may go without bytes before it ends as it
// stands: its closing marker may never come (a terminal that lost it).
constexpr auto kPasteWait = std::chrono::seconds(1);

// Bracketed paste on and off: the terminal then sends a paste between two
// markers, so that it can never be taken for typed commands.
constexpr std::string_view kPasteModeOn = "\x1b[?2004h";
constexpr std::string_view kPasteModeOff = "\x1b[?2004l";

// --- restoring the terminal from signal handlers -------------------------
// Only what is safe in a signal handler: the saved terminal modes and the
// bytes that leave the full-screen mode, prepared while starting.

// Close requests by SIGTERM, SIGHUP, SIGINT or SIGQUIT, counted; and whether
// one of them was a hangup.
volatile sig_atomic_t g_close_requests = 0;
volatile sig_atomic_t g_hung_up = 0;
volatile sig_atomic_t g_resized = 0;
volatile sig_atomic_t g_stop_asked = 0;  // a SIGTSTP from outside
volatile sig_atomic_t g_continued = 0;   // a SIGCONT
volatile sig_atomic_t g_active = 0;      // the terminal is taken over
termios g_saved_modes{};
char g_leave_sequence[256] = {};
std::size_t g_leave_length = 0;

void restore_from_signal() {
  if (!g_active) return;
  g_active = 0;
  if (g_leave_length > 0) {
    [[maybe_unused]] ssize_t written = write(STDOUT_FILENO, g_leave_sequence, g_leave_length);
  }
  tcsetattr(STDIN_FILENO, TCSAFLUSH, &g_saved_modes);
}

void on_close_signal(int sig) {
  // Only noted: the program's close runs its save once and ends, and the
  // requests that arrive meanwhile (a hangup brings a SIGHUP from the shell
  // and another from the kernel) must not cut that save short.
  if (sig == SIGHUP) g_hung_up = 1;
  g_close_requests = g_close_requests + 1;
}

void on_resize(int) { g_resized = 1; }
void on_stop_signal(int) { g_stop_asked = 1; }
void on_continue(int) { g_continued = 1; }

void write_raw(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = write(STDOUT_FILENO, bytes.data(), bytes.size());
    if (written <= 0) {
      if (written < 0 && errno == EINTR) continue;
      return;
    }
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
}

void on_fatal_signal(int sig) {
  restore_from_signal();
  signal(sig, SIG_DFL);
  raise(sig);
}

void add_leave_bytes(std::string_view bytes) {
  if (g_leave_length + bytes.size() >= sizeof g_leave_sequence) return;
  std::memcpy(g_leave_sequence + g_leave_length, bytes.data(), bytes.size());
  g_leave_length += bytes.size();
}

// A capability of the terminal's terminfo entry; "" when it has none.
std::string_view capability(const char* name) {
  char* cap = tigetstr(const_cast<char*>(name));
  if (cap == nullptr || cap == reinterpret_cast<char*>(-1)) return {};
  return cap;
}

void install(int sig, void (*handler)(int)) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  // The close signals never interrupt each other's count.
  for (int close_sig : {SIGTERM, SIGHUP, SIGINT, SIGQUIT}) sigaddset(&action.sa_mask, close_sig);
  action.sa_flags = 0;  // no SA_RESTART: a wait wakes up to see the signal
  sigaction(sig, &action, nullptr);
}

// Gives the terminal back as it was: the modes, the normal screen, the
// cursor, pastes as plain text.
void leave_curses() {
  endwin();
  write_raw(capability("cnorm"));
  write_raw(kPasteModeOff);
  g_active = 0;
}

void restore_at_exit() {
  if (g_active) leave_curses();
}

// The screen has 25 rows; a terminal of 24 (the usual default) shows all
// but the title line, which takes no input, and one of 23 (24 with a tmux
// status line) shows neither the title line nor the function-key labels.
constexpr int kFewestRows = Console::kRows - 2;

std::string message_too_small(int cols, int rows) {
  return "Kartello needs a terminal of at least 80x23 (this one is " + std::to_string(cols) + "x" +
         std::to_string(rows) + "). Please make it larger, or press Ctrl+C to save and quit.";
}

// `text` in lines of at most `width` cells, broken after blanks where it can.
std::vector<std::wstring> wrap_words(const std::wstring& text, int width) {
  std::vector<std::wstring> wrapped;
  std::wstring line;
  int used = 0;
  std::size_t last_blank = std::wstring::npos;  // in `line`
  for (const wchar_t c : text) {
    const int w = std::max(0, wcwidth(c));
    if (used + w > width && !line.empty()) {
      if (c == L' ') {
        wrapped.push_back(line);
        line.clear();
        used = 0;
        last_blank = std::wstring::npos;
        continue;
      }
      std::wstring rest;
      if (last_blank != std::wstring::npos) {
        rest = line.substr(last_blank + 1);
        line.erase(last_blank);
      }
      wrapped.push_back(line);
      line = rest;
      used = 0;
      for (const wchar_t r : line) used += std::max(0, wcwidth(r));
      last_blank = std::wstring::npos;
    }
    if (c == L' ') last_blank = line.size();
    line += c;
    used += w;
  }
  if (!line.empty()) wrapped.push_back(line);
  return wrapped;
}

// Colours 0-7 of the PC-98 in the order of curses' colour numbers.
constexpr short kCursesColour[8] = {COLOR_BLACK, COLOR_BLUE, COLOR_RED,    COLOR_MAGENTA,
                                    COLOR_GREEN, COLOR_CYAN, COLOR_YELLOW, COLOR_WHITE};

class TerminalBackend : public Backend {
 public:
  explicit TerminalBackend(const TerminalOptions& options);
  ~TerminalBackend() override;
  TerminalBackend(const TerminalBackend&) = delete;
  TerminalBackend& operator=(const TerminalBackend&) = delete;

  std::optional<InputEvent> poll_event(PollFor why) override;
  InputEvent wait_event() override;
  void idle_poll() override;
  void idle_pause(long count) override;
  std::optional<InputEvent> trap_after_pause(long count) override;
  void present(const Console& console) override;
  void beep() override;
  void buzzer(bool on) override;
  int last_shown_row() const override;

 private:
  void read_input(int timeout_ms);
  void hang_up();
  // A close asked for by a signal or a hangup that the program has not been
  // told of yet. Once told, it may go on (a save that failed after SIGTERM
  // shows its error screen) and must then wait for keys as before.
  bool close_waiting() const {
    return g_close_requests != delivered_requests_ || (terminal_gone_ && !gone_delivered_);
  }
  bool screen_gone() const { return terminal_gone_ || g_hung_up; }
  void decode(InputWait wait);
  void check_resize();
  bool too_small() const { return COLS < Console::kCols || LINES < kFewestRows; }
  // The first console row shown: 1 on a terminal one row short or more.
  int first_row() const { return LINES < Console::kRows ? 1 : 0; }
  // Ctrl+Z or a SIGTSTP: leaves the screen, stops the process group, and
  // takes the screen back once continued. Only beeps where nobody could
  // continue the program.
  void suspend();
  // After a stop: the modes, the paste markers and the whole screen again,
  // at the size the terminal has now.
  void resume();
  void check_stop_and_continue();
  void redraw();
  void draw_view(const TerminalView& view);
  void draw_too_small();
  std::optional<InputEvent> take_event(PollFor why);
  // Reads what the terminal has and decodes what is complete.
  void read_keys();
  // The close to deliver, if one is waiting (then it counts as delivered).
  std::optional<InputEvent> take_close();
  void wait_for_input(Clock::time_point deadline);

  std::optional<ScriptFeed> script_;
  SoundLog sound_log_;
  TerminalCharset charset_ = TerminalCharset::Utf8;
  AmbiguousWidth ambiguous_ = AmbiguousWidth::Narrow;
  std::optional<TypedToUtf8> typed_;
  SCREEN* screen_ = nullptr;
  bool colours_ = false;
  std::string pending_bytes_;
  Clock::time_point pending_since_{};
  PasteState paste_;
  Clock::time_point last_bytes_{};          // the latest bytes from the terminal
  bool suspend_wanted_ = false;             // Ctrl+Z was typed
  bool stop_ignored_ = false;               // SIGTSTP was ignored when the program started
  std::optional<Console::TextPos> cursor_;  // the input cursor last presented
  std::deque<InputEvent> queue_;
  Clock::time_point last_read_{};  // the last look at the terminal
  sig_atomic_t delivered_requests_ = 0;
  sig_atomic_t requests_at_start_ = 0;  // close requests before this backend
  bool gone_delivered_ = false;
  bool terminal_gone_ = false;  // hung up: it never reads or draws again
  KanaLock kana_ = KanaLock::Off;
  const Console* console_ = nullptr;  // the console last presented, for redraws
  TerminalView view_{};
  bool have_view_ = false;
  IdlePacing pacing_;
  Clock::time_point last_bell_{};
};

TerminalBackend::TerminalBackend(const TerminalOptions& options)
    : script_(options.script ? std::optional<ScriptFeed>(*options.script) : std::nullopt),
      sound_log_(options.sound_log) {
  if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO)) {
    throw std::runtime_error("the terminal backend needs a terminal on standard input and output");
  }
  // Curses writes in the locale's character set; the program's own text
  // handling does not depend on the locale.
  charset_ = charset_from_locale();
  typed_.emplace(charset_);
  // The legacy sets draw every character they share with Shift-JIS wide.
  if (options.ambiguous_wide || charset_ != TerminalCharset::Utf8) {
    ambiguous_ = AmbiguousWidth::Wide;
  }
  g_ambiguous_wide = ambiguous_ == AmbiguousWidth::Wide;
  const char* term = std::getenv("TERM");
  // A dumb terminal cannot place text: as unknown as a missing TERM.
  if (term == nullptr || *term == '\0' || std::strcmp(term, "dumb") == 0) {
    throw std::runtime_error(std::string("cannot use the terminal \"") + (term ? term : "") +
                             "\"; set TERM to the terminal's type");
  }
  if (tcgetattr(STDIN_FILENO, &g_saved_modes) != 0) {
    throw std::runtime_error("cannot read the terminal's modes: " +
                             std::string(std::strerror(errno)));
  }
  // Requests from before this backend (a test making several) are not its.
  delivered_requests_ = g_close_requests;
  requests_at_start_ = g_close_requests;
  g_hung_up = 0;
  // Handlers first, so that curses leaves these signals to us. Whoever
  // started the program with SIGTSTP ignored (a shell without job control
  // may) asks it never to stop.
  struct sigaction stop_before {};
  sigaction(SIGTSTP, nullptr, &stop_before);
  stop_ignored_ = stop_before.sa_handler == SIG_IGN;
  g_stop_asked = 0;
  g_continued = 0;
  install(SIGTERM, on_close_signal);
  install(SIGHUP, on_close_signal);
  install(SIGINT, on_close_signal);
  install(SIGQUIT, on_close_signal);
  install(SIGWINCH, on_resize);
  install(SIGCONT, on_continue);
  if (!stop_ignored_) install(SIGTSTP, on_stop_signal);
  for (int sig : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT}) install(sig, on_fatal_signal);

  screen_ = newterm(nullptr, stdout, stdin);
  if (screen_ == nullptr) {
    throw std::runtime_error(std::string("cannot use the terminal \"") + (term ? term : "") +
                             "\"; set TERM to the terminal's type");
  }
  set_term(screen_);
  g_active = 1;
  std::atexit(restore_at_exit);
  g_leave_length = 0;
  add_leave_bytes(capability("sgr0"));
  add_leave_bytes(capability("cnorm"));
  add_leave_bytes(capability("rmcup"));
  add_leave_bytes(kPasteModeOff);
  raw();
  noecho();
  nonl();
  curs_set(0);
  write_raw(kPasteModeOn);
  if (has_colors() && start_color() == OK && COLORS >= 8 && COLOR_PAIRS >= 64) {
    colours_ = true;
    // Pair 0 is black on black; the others are fg * 8 + bg.
    assume_default_colors(COLOR_BLACK, COLOR_BLACK);
    for (int fg = 0; fg < 8; ++fg) {
      for (int bg = 0; bg < 8; ++bg) {
        if (fg * 8 + bg == 0) continue;
        init_pair(static_cast<short>(fg * 8 + bg), kCursesColour[fg], kCursesColour[bg]);
      }
    }
  }
  redraw();
}

TerminalBackend::~TerminalBackend() {
  g_ambiguous_wide = false;
  if (g_active) leave_curses();
  if (screen_ != nullptr) delscreen(screen_);
  for (int sig : {SIGWINCH, SIGCONT, SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT}) {
    signal(sig, SIG_DFL);
  }
  if (!stop_ignored_) signal(SIGTSTP, SIG_DFL);
  // A session that is closing (a hangup, a close signal) was saved and is
  // ending; the further requests of that close (a hangup's second SIGHUP,
  // another kill) must not end the program now and report it killed.
  const bool closing = g_close_requests != requests_at_start_ || terminal_gone_;
  for (int sig : {SIGTERM, SIGHUP, SIGINT, SIGQUIT}) signal(sig, closing ? SIG_IGN : SIG_DFL);
}

// --- input -------------------------------------------------------------------

// The terminal has gone: as a hangup.
void TerminalBackend::hang_up() { terminal_gone_ = true; }

void TerminalBackend::read_input(int timeout_ms) {
  if (terminal_gone_) return;
  pollfd fd{STDIN_FILENO, POLLIN, 0};
  if (::poll(&fd, 1, timeout_ms) <= 0) return;
  if (fd.revents & (POLLHUP | POLLERR | POLLNVAL)) {
    hang_up();
    return;
  }
  char buffer[256];
  const ssize_t got = ::read(STDIN_FILENO, buffer, sizeof buffer);
  if (got == 0 || (got < 0 && errno != EINTR && errno != EAGAIN)) {
    hang_up();
    return;
  }
  if (got < 0) return;
  last_bytes_ = Clock::now();
  int refused = 0;
  const std::string utf8 =
      typed_->convert(std::string_view(buffer, static_cast<std::size_t>(got)), refused);
  if (refused > 0) beep();
  if (utf8.empty()) return;
  if (pending_bytes_.empty()) pending_since_ = Clock::now();
  pending_bytes_.append(utf8);
}

void TerminalBackend::decode(InputWait wait) {
  if (pending_bytes_.empty() && !(paste_.inside && wait == InputWait::TimedOut)) return;
  const DecodedKeys decoded = decode_terminal_keys(pending_bytes_, wait, paste_);
  pending_bytes_.erase(0, decoded.used);
  // The wait for the rest of a sequence starts when its first byte is the
  // first one left, not at every look.
  if (decoded.used > 0 && !pending_bytes_.empty()) pending_since_ = Clock::now();
  for (const TerminalKey& key : decoded.keys) {
    switch (key.kind) {
      case TerminalKey::Kind::KanaLock:
        kana_ = kana_ == KanaLock::On ? KanaLock::Off : KanaLock::On;
        if (console_ != nullptr) redraw();
        break;
      case TerminalKey::Kind::Refused:
        beep();
        break;
      case TerminalKey::Kind::Suspend:
        suspend_wanted_ = true;
        break;
      case TerminalKey::Kind::Input: {
        InputEvent event = key.event;
        if (event.kind == InputEvent::Kind::Char) {
          event.text = kana::with_kana_lock(std::move(event.text), kana_);
        }
        queue_.push_back(std::move(event));
        break;
      }
    }
  }
}

void TerminalBackend::check_resize() {
  if (!g_resized) return;
  g_resized = 0;
  winsize size{};
  if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_row > 0 && size.ws_col > 0) {
    resizeterm(size.ws_row, size.ws_col);
  }
  clearok(curscr, TRUE);
  redraw();
}

std::optional<InputEvent> TerminalBackend::take_close() {
  if (!close_waiting()) return std::nullopt;
  delivered_requests_ = g_close_requests;
  gone_delivered_ = terminal_gone_;
  return InputEvent::close(screen_gone() ? InputEvent::Screen::HungUp : InputEvent::Screen::Kept);
}

void TerminalBackend::read_keys() {
  last_read_ = Clock::now();
  read_input(0);
  decode(InputWait::More);
  // A paste waits for its closing marker far longer than an escape
  // sequence for its rest: the marker's first bytes alone are no ESC key.
  const bool timed_out =
      paste_.inside ? Clock::now() - last_bytes_ >= kPasteWait
                    : !pending_bytes_.empty() && Clock::now() - pending_since_ >= kEscapeWait;
  if (timed_out) decode(InputWait::TimedOut);
}

void TerminalBackend::check_stop_and_continue() {
  if (suspend_wanted_ || g_stop_asked) suspend();
  // Stopped and continued by someone else (SIGSTOP): whoever had the
  // terminal meanwhile may have changed its modes and screen.
  if (g_continued) resume();
}

void TerminalBackend::suspend() {
  suspend_wanted_ = false;
  g_stop_asked = 0;
  if (terminal_gone_) return;
  if (stop_ignored_ || process_group_orphaned()) {
    beep();
    return;
  }
  leave_curses();
  // Stopped by the default action, as the terminal's own Ctrl+Z would; the
  // kill returns once a SIGCONT has continued the group. Our handler would
  // only note the stop.
  signal(SIGTSTP, SIG_DFL);
  kill(0, SIGTSTP);
  install(SIGTSTP, on_stop_signal);
  resume();
}

void TerminalBackend::resume() {
  g_continued = 0;
  if (terminal_gone_) return;
  // The next refresh takes the screen back (modes, alternate screen); the
  // size is asked again, for a terminal resized while the program stood.
  reset_prog_mode();
  g_active = 1;
  write_raw(kPasteModeOn);
  g_resized = 1;
  check_resize();
}

std::optional<InputEvent> TerminalBackend::take_event(PollFor why) {
  check_resize();
  check_stop_and_continue();
  if (std::optional<InputEvent> close = take_close()) return close;
  // While the terminal is too small keys are dropped, so that nothing typed
  // blind runs once it grows. Only Ctrl+C is heard: it ends the program as
  // closing the window does, saving the card being edited.
  if (too_small()) {
    read_input(0);
    // A paste goes on being read as one, to be dropped whole.
    decode(paste_.inside ? InputWait::More : InputWait::TimedOut);
    const bool stop = std::any_of(queue_.begin(), queue_.end(), [](const InputEvent& e) {
      return e.kind == InputEvent::Kind::Stop;
    });
    queue_.clear();
    if (stop) return InputEvent::close();
    check_stop_and_continue();
    return std::nullopt;
  }
  // A work loop's check looks at the terminal about once a millisecond;
  // the checks between take what was read already.
  if (why != PollFor::Work || Clock::now() - last_read_ >= kWorkReadInterval) read_keys();
  check_stop_and_continue();
  if (script_) {
    queue_.clear();  // a scripted run takes no keys from the terminal
    return script_->next(why);
  }
  if (queue_.empty()) return std::nullopt;
  InputEvent event = std::move(queue_.front());
  queue_.pop_front();
  return event;
}

std::optional<InputEvent> TerminalBackend::poll_event(PollFor why) { return take_event(why); }

void TerminalBackend::wait_for_input(Clock::time_point deadline) {
  // Sleeps in poll() on the terminal, so that a key, a signal or the end of
  // an escape sequence's or a paste's wait ends the sleep.
  if (paste_.inside) {
    deadline = std::min(deadline, last_bytes_ + kPasteWait);
  } else if (!pending_bytes_.empty()) {
    deadline = std::min(deadline, pending_since_ + kEscapeWait);
  }
  for (;;) {
    const auto now = Clock::now();
    if (now >= deadline || close_waiting() || g_resized || g_stop_asked || g_continued) return;
    const auto left = std::chrono::duration_cast<std::chrono::microseconds>(deadline - now);
    // A gone terminal would wake poll() at once, for ever.
    if (terminal_gone_) {
      timespec ts{0, static_cast<long>(std::min<long>(left.count(), 100000) * 1000)};
      nanosleep(&ts, nullptr);
      continue;
    }
    pollfd fd{STDIN_FILENO, POLLIN, 0};
    timespec ts{static_cast<time_t>(left.count() / 1000000),
                static_cast<long>(left.count() % 1000000) * 1000};
    if (ppoll(&fd, 1, &ts, nullptr) > 0) return;
  }
}

InputEvent TerminalBackend::wait_event() {
  for (;;) {
    std::optional<InputEvent> event = take_event(PollFor::Input);
    if (event && event->kind == InputEvent::Kind::Idle) {
      wait_for_input(pacing_.next_poll_deadline());
      continue;
    }
    if (event) return *event;
    wait_for_input(Clock::now() + std::chrono::milliseconds(100));
  }
}

void TerminalBackend::idle_poll() {
  const auto deadline = pacing_.next_poll_deadline();
  // Scripted runs wait out the full interval; a typed key ends the wait early.
  while (Clock::now() < deadline) {
    wait_for_input(deadline);
    if (!script_ || close_waiting() || g_resized || g_stop_asked || g_continued) break;
  }
}

void TerminalBackend::idle_pause(long count) {
  const auto deadline = IdlePacing::pause_deadline(count);
  while (Clock::now() < deadline) {
    check_resize();
    const auto left = deadline - Clock::now();
    const auto slice = std::min<Clock::duration>(left, std::chrono::milliseconds(20));
    timespec ts{
        0, static_cast<long>(std::chrono::duration_cast<std::chrono::nanoseconds>(slice).count())};
    nanosleep(&ts, nullptr);
    if (close_waiting()) return;
  }
}

std::optional<InputEvent> TerminalBackend::trap_after_pause(long count) {
  check_resize();
  if (std::optional<InputEvent> close = take_close()) return close;
  // A too small terminal drops keys: its next poll hears only Ctrl+C.
  if (too_small()) return std::nullopt;
  read_keys();
  if (script_) {
    queue_.clear();
    return script_->after_pause(count / kIdleCountsPerPoll);
  }
  // The first trap key goes now; the keys typed around it stay queued.
  const auto trap = std::find_if(queue_.begin(), queue_.end(), [](const InputEvent& e) {
    return e.kind == InputEvent::Kind::Stop || e.kind == InputEvent::Kind::Help;
  });
  if (trap == queue_.end()) return std::nullopt;
  InputEvent event = std::move(*trap);
  queue_.erase(trap);
  return event;
}

// --- output ------------------------------------------------------------------

void TerminalBackend::present(const Console& console) {
  console_ = &console;
  view_ = reduce_to_terminal(console, ambiguous_);
  cursor_ = console.input_cursor();
  have_view_ = true;
  redraw();
}

void TerminalBackend::redraw() {
  if (terminal_gone_) return;
  if (too_small()) {
    draw_too_small();
  } else if (have_view_) {
    draw_view(view_);
  } else {
    erase();
  }
  refresh();
}

void TerminalBackend::draw_too_small() {
  erase();
  curs_set(0);
  // Pair 0 is black on black: the request is written white on black.
  attrset(colours_ ? COLOR_PAIR(7 * 8) : A_NORMAL);
  const int width = std::max(COLS, 1);
  int row = 0;
  for (const std::string& text :
       {message_too_small(COLS, LINES), std::string("端末を 80×23 以上に広げてください。")}) {
    for (const std::wstring& line : wrap_words(utf8_to_wide(text), width)) {
      if (row < LINES) mvaddnwstr(row++, 0, line.c_str(), static_cast<int>(line.size()));
    }
  }
}

int TerminalBackend::last_shown_row() const {
  return LINES < Console::kRows - 1 ? Console::kRows - 2 : Console::kRows - 1;
}

void TerminalBackend::draw_view(const TerminalView& view) {
  erase();
  const int shift = first_row();
  const int last = last_shown_row();
  for (int row = shift; row <= last; ++row) {
    for (int col = 0; col < Console::kCols; ++col) {
      const TerminalCell& cell = view[row * Console::kCols + col];
      if (cell.utf8.empty()) continue;  // the right half of a wide character
      attr_t attrs = cell.reversed ? A_REVERSE : A_NORMAL;
      if (cell.underline) attrs |= A_UNDERLINE;
      short pair = 0;
      if (colours_) {
        pair = static_cast<short>((cell.fg & 7) * 8 + (cell.bg & 7));
      } else if (cell.bg != 0 && !cell.reversed) {
        attrs |= A_REVERSE;  // without colours a coloured area shows reversed
      }
      const std::wstring text = utf8_to_wide(cell.utf8);
      wchar_t wide[2] = {text.empty() ? L' ' : text[0], 0};
      if (charset_ != TerminalCharset::Utf8) wide[0] = printable_in_locale(wide[0]);
      cchar_t out;
      setcchar(&out, wide, attrs, pair, nullptr);
      mvadd_wch(row - shift, col, &out);
      const bool two_cells =
          col + 1 < Console::kCols && view[row * Console::kCols + col + 1].utf8.empty();
      // A character a terminal shows narrower than the two cells it fills
      // (such as "□") is followed by a blank.
      if (two_cells && wcwidth(wide[0]) == 1) {
        const wchar_t blank[2] = {L' ', 0};
        setcchar(&out, blank, attrs, pair, nullptr);
        mvadd_wch(row - shift, col + 1, &out);
      }
    }
  }
  if (kana_ == KanaLock::On) {
    const int row = console_ != nullptr ? kana_mark_row(*console_, view, shift, last) : last;
    attr_t attrs = A_REVERSE;
    const wchar_t mark[3] = {L'カ', L'ナ', 0};
    mvaddnwstr(row - shift, kKanaMarkCol, mark, 2);
    mvchgat(row - shift, kKanaMarkCol, 4, attrs, colours_ ? static_cast<short>(2 * 8 + 7) : 0,
            nullptr);
  }
  // The terminal's own cursor where an input goes on, and none elsewhere.
  if (cursor_ && cursor_->row >= shift && cursor_->row <= last) {
    curs_set(1);
    move(cursor_->row - shift, cursor_->col);
  } else {
    curs_set(0);
  }
}

// --- sound -------------------------------------------------------------------

void TerminalBackend::beep() {
  sound_log_.beep();
  const auto now = Clock::now();
  if (now - last_bell_ < kBellGap) return;
  last_bell_ = now;
  ::beep();
}

void TerminalBackend::buzzer(bool on) {
  sound_log_.buzzer(on);
  if (!on) return;
  const auto now = Clock::now();
  if (now - last_bell_ < kBellGap) return;
  last_bell_ = now;
  ::beep();
}

}  // namespace

std::unique_ptr<Backend> make_terminal_backend(const TerminalOptions& options) {
  return std::make_unique<TerminalBackend>(options);
}

}  // namespace kartello
