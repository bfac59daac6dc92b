#include "platform/window/window_backend.h"

#include <SDL.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <iostream>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>

#include "platform/compose.h"
#include "platform/console.h"
#include "platform/font.h"
#include "platform/idle_pacing.h"
#include "platform/script_feed.h"
#include "platform/sjis.h"
#include "platform/sound_log.h"
#include "platform/typed_text.h"
#include "platform/window/beeper.h"
#include "platform/window/display_loss.h"
#include "platform/window/window_keys.h"

namespace kartello {
namespace {

using Clock = std::chrono::steady_clock;

// Frames closer together than this are merged: a screen that changes many
// times between two polls is shown once, at most a frame later.
constexpr auto kFrameInterval = std::chrono::milliseconds(8);
// How long a wait for a key sleeps at most in one piece.
constexpr auto kLongestWait = std::chrono::milliseconds(500);
constexpr auto kShortestIdleWait = std::chrono::milliseconds(16);
constexpr auto kPumpInterval = std::chrono::milliseconds(2);

constexpr int kMarkWidth = 32;  // "カナ": two 16-dot glyphs
constexpr int kMarkHeight = 16;

// The input cursor blinks, on and off for this long each.
constexpr auto kBlinkInterval = std::chrono::milliseconds(500);

// SDL turns SIGTERM and SIGINT into a close; SIGHUP (the terminal that
// started the program went away) and SIGQUIT would end it without a save.
volatile sig_atomic_t g_hangup = 0;
void on_hangup(int) { g_hangup = 1; }

// Keys without a character of their own (RETURN, the arrows, F1) never
// send text after them.
bool may_send_text(SDL_Keycode key) {
  return (key & SDLK_SCANCODE_MASK) == 0 && key >= 0x20 && key != 0x7F;
}

std::string sdl_error(const std::string& what) { return what + ": " + SDL_GetError(); }

std::string env_or_empty(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

// The display drivers that show a window a user can see; SDL's others draw
// off screen or into nothing.
bool real_display_driver(const char* name) {
  if (name == nullptr) return false;
  for (const char* real : {"x11", "wayland", "kmsdrm"}) {
    if (std::strcmp(name, real) == 0) return true;
  }
  return false;
}

// Lets SDL try only the displays that are set, unless the user chose a
// driver: the others print errors, and the last resort draws off screen.
void choose_display_drivers() {
  if (!env_or_empty("SDL_VIDEODRIVER").empty()) return;
  std::string drivers;
  if (!env_or_empty("WAYLAND_DISPLAY").empty()) drivers += "wayland,";
  if (!env_or_empty("DISPLAY").empty()) drivers += "x11,";
  if (drivers.empty()) {
    throw DisplayUnavailable("no display is set (DISPLAY and WAYLAND_DISPLAY are empty)");
  }
  drivers.pop_back();
  SDL_SetHint(SDL_HINT_VIDEODRIVER, drivers.c_str());
}

// Room kept for the window manager's title bar and frame.
constexpr int kDecorationAllowance = 40;

// The usable area of the first display (the screen less its panels and
// docks); nullopt when SDL cannot tell.
std::optional<SDL_Rect> usable_area() {
  SDL_Rect usable{};
  if (SDL_GetDisplayUsableBounds(0, &usable) != 0) return std::nullopt;
  return usable;
}

// The largest whole scale at which the window fits `usable`.
int fitting_scale(const SDL_Rect& usable) {
  return std::max(1, std::min(usable.w / Console::kWidth,
                              (usable.h - kDecorationAllowance) / Console::kHeight));
}

// The scale asked for, or the largest that fits when none was or when the
// one asked for does not fit (which is said: the window would lose its
// bottom rows below the screen's edge).
int window_scale(int asked) {
  const std::optional<SDL_Rect> usable = usable_area();
  if (!usable) return asked > 0 ? asked : 1;
  const int fit = fitting_scale(*usable);
  if (asked <= 0) return fit;
  if (asked > fit) {
    std::cerr << "kartello: --scale " << asked << " does not fit the screen (" << usable->w << "x"
              << usable->h << " usable); using " << fit << "\n";
    return fit;
  }
  return asked;
}

std::string display_names() {
  std::string names;
  for (const char* variable : {"DISPLAY", "WAYLAND_DISPLAY"}) {
    const std::string value = env_or_empty(variable);
    if (value.empty()) continue;
    if (!names.empty()) names += ", ";
    names += std::string(variable) + "=" + value;
  }
  return names.empty() ? "none set" : names;
}

bool exists(const std::string& path) {
  std::error_code error;
  return std::filesystem::exists(path, error);
}

// Whether a sound server or a sound card may be there. Without either, the
// sound libraries print pages of errors while looking; the program then does
// not ask and runs silent.
bool sound_may_exist() {
  if (std::getenv("SDL_AUDIODRIVER") != nullptr || std::getenv("PULSE_SERVER") != nullptr) {
    return true;
  }
  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR")) {
    if (exists(std::string(runtime) + "/pulse/native") ||
        exists(std::string(runtime) + "/pipewire-0")) {
      return true;
    }
  }
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/dev/snd", error)) {
    if (entry.path().filename().string().rfind("pcm", 0) == 0) return true;
  }
  return false;
}

// The sound device. Without one the program runs silent; nothing fails.
class Speaker {
 public:
  Speaker() : beeper_(48000) {
    if (!sound_may_exist() || SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return;
    SDL_AudioSpec want{};
    want.freq = 48000;
    want.format = AUDIO_S16SYS;
    want.channels = 1;
    want.samples = 512;
    want.callback = &Speaker::fill;
    want.userdata = this;
    SDL_AudioSpec have{};
    // The beeper is built for the rate asked; the device converts if it must.
    device_ = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (device_ == 0) {
      SDL_QuitSubSystem(SDL_INIT_AUDIO);
      return;
    }
    SDL_PauseAudioDevice(device_, 0);
  }
  ~Speaker() {
    if (device_ != 0) {
      SDL_CloseAudioDevice(device_);
      SDL_QuitSubSystem(SDL_INIT_AUDIO);
    }
  }
  Speaker(const Speaker&) = delete;
  Speaker& operator=(const Speaker&) = delete;

  void beep() {
    if (device_ != 0) beeper_.beep(beeper_.position_now());
  }
  void buzzer(bool on) {
    if (device_ != 0) beeper_.buzzer(on, beeper_.position_now());
  }

 private:
  static void fill(void* self, Uint8* stream, int bytes) {
    static_cast<Speaker*>(self)->beeper_.render(reinterpret_cast<std::int16_t*>(stream),
                                                bytes / static_cast<int>(sizeof(std::int16_t)));
  }
  Beeper beeper_;
  SDL_AudioDeviceID device_ = 0;
};

class WindowBackend : public Backend {
 public:
  explicit WindowBackend(const WindowOptions& options);
  ~WindowBackend() override;
  WindowBackend(const WindowBackend&) = delete;
  WindowBackend& operator=(const WindowBackend&) = delete;

  std::optional<InputEvent> poll_event(PollFor why) override;
  InputEvent wait_event() override;
  void idle_poll() override;
  void idle_pause(long count) override;
  std::optional<InputEvent> trap_after_pause(long count) override;
  void present(const Console& console) override;
  void beep() override;
  void buzzer(bool on) override;

 private:
  void pump();
  void translate(const SDL_Event& event);
  std::optional<InputEvent> next_script_event(PollFor why);
  void show_pending_frame(Clock::time_point now);
  void draw_frame(const Console& console);
  void render();
  // Puts the composed picture into the texture, with the cursor cell
  // inverted while it blinks on.
  void upload();
  // Turns the blinking cursor on or off when it is due.
  void blink(Clock::time_point now);
  void paste_clipboard();
  enum class Wake { AtDeadline, OnInput };
  void wait_until(Clock::time_point deadline, Wake wake);
  SDL_Texture* make_kana_mark(Font& font);
  void release();  // closes what is open, once
  bool display_gone();

  int scale_;
  std::optional<ScriptFeed> script_;
  SoundLog sound_log_;

  bool video_ = false;
  SDL_Window* window_ = nullptr;
  SDL_Renderer* renderer_ = nullptr;
  SDL_Texture* picture_ = nullptr;
  SDL_Texture* kana_mark_ = nullptr;
  std::vector<Uint32> pixels_;
  std::vector<Uint32> composed_;  // the last picture, without the cursor
  std::optional<Console::TextPos> cursor_;
  bool cursor_on_ = false;
  Clock::time_point next_blink_{};
  const Console* pending_ = nullptr;  // a change not shown yet
  Clock::time_point last_frame_{};
  Clock::time_point last_pump_{};

  std::deque<InputEvent> queue_;
  bool lost_ = false;  // the display connection broke
  KanaLock kana_ = KanaLock::Off;
  bool drop_text_ = false;  // the key just handled must not also type its text
  IdlePacing pacing_;
  std::unique_ptr<Speaker> speaker_;
};

WindowBackend::WindowBackend(const WindowOptions& options)
    : scale_(options.scale),
      script_(options.script ? std::optional<ScriptFeed>(*options.script) : std::nullopt),
      sound_log_(options.sound_log),
      pixels_(static_cast<std::size_t>(Console::kWidth) * Console::kHeight, 0xFF000000),
      composed_(pixels_) {
  SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "0");
  SDL_SetHint(SDL_HINT_VIDEO_X11_NET_WM_BYPASS_COMPOSITOR, "0");
  choose_display_drivers();
  // Both X11 and Wayland connect to the display while starting.
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
    throw DisplayUnavailable("the display cannot be reached (" + display_names() +
                             "): " + SDL_GetError());
  }
  video_ = true;
  if (!real_display_driver(SDL_GetCurrentVideoDriver())) {
    const std::string driver = SDL_GetCurrentVideoDriver();
    release();
    throw DisplayUnavailable("SDL found no display, only its \"" + driver + "\" driver");
  }
  scale_ = window_scale(scale_);
  window_ =
      SDL_CreateWindow("Kartello", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                       Console::kWidth * scale_, Console::kHeight * scale_, SDL_WINDOW_RESIZABLE);
  if (window_ != nullptr) renderer_ = SDL_CreateRenderer(window_, -1, 0);
  if (renderer_ != nullptr) {
    picture_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING,
                                 Console::kWidth, Console::kHeight);
  }
  if (picture_ == nullptr) {
    const std::string message = sdl_error("cannot open the window");
    release();
    throw std::runtime_error(message);
  }
  SDL_SetWindowMinimumSize(window_, Console::kWidth / 2, Console::kHeight / 2);
  survive_display_loss(window_);
  std::signal(SIGHUP, on_hangup);
  std::signal(SIGQUIT, on_hangup);
  SDL_StartTextInput();
  speaker_ = std::make_unique<Speaker>();
  render();
}

WindowBackend::~WindowBackend() { release(); }

void WindowBackend::release() {
  speaker_.reset();
  // Without its connection SDL's teardown would only meet the broken display
  // again; the process ends anyway.
  if (display_connection_lost()) return;
  if (kana_mark_ != nullptr) SDL_DestroyTexture(kana_mark_);
  if (picture_ != nullptr) SDL_DestroyTexture(picture_);
  if (renderer_ != nullptr) SDL_DestroyRenderer(renderer_);
  if (window_ != nullptr) SDL_DestroyWindow(window_);
  kana_mark_ = nullptr;
  picture_ = nullptr;
  renderer_ = nullptr;
  if (video_) SDL_QuitSubSystem(SDL_INIT_VIDEO);
  window_ = nullptr;
  video_ = false;
}

// --- input -------------------------------------------------------------------

void WindowBackend::pump() {
  if (g_hangup) {
    g_hangup = 0;
    queue_.push_back(InputEvent::close());
  }
  if (display_gone()) return;
  SDL_Event event;
  while (SDL_PollEvent(&event)) translate(event);
  display_gone();
}

// Once the connection broke: a close for the program, once, and no more
// calls to the display.
bool WindowBackend::display_gone() {
  if (!display_connection_lost()) return false;
  if (!lost_) {
    lost_ = true;
    queue_.push_back(InputEvent::close(InputEvent::Screen::DisplayLost));
  }
  return true;
}

void WindowBackend::translate(const SDL_Event& event) {
  // A key's own text comes as the very next event. Any other event ends the
  // chance, so that text an input method commits later (its keys never reach
  // the program) is typed even after RETURN or an arrow.
  const bool drop_text = std::exchange(drop_text_, false);
  switch (event.type) {
    case SDL_QUIT:
      queue_.push_back(InputEvent::close());
      return;
    case SDL_WINDOWEVENT:
      // A resize by the user or by the window manager (a window too large
      // for the screen is shrunk) refits the picture.
      if (event.window.event == SDL_WINDOWEVENT_EXPOSED ||
          event.window.event == SDL_WINDOWEVENT_RESIZED ||
          event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) {
        render();
      }
      return;
    case SDL_KEYDOWN: {
      const SDL_Keysym& key = event.key.keysym;
      const WindowKey decoded = decode_window_key(key.scancode, key.sym, key.mod);
      drop_text_ = decoded.kind != WindowKey::Kind::Text && may_send_text(key.sym);
      if (decoded.kind == WindowKey::Kind::Input) queue_.push_back(decoded.event);
      if (decoded.kind == WindowKey::Kind::Paste) paste_clipboard();
      if (decoded.kind == WindowKey::Kind::KanaLock && !event.key.repeat) {
        kana_ = kana_ == KanaLock::On ? KanaLock::Off : KanaLock::On;
        render();
      }
      return;
    }
    case SDL_TEXTINPUT:
      if (drop_text) return;
      for (const TypedChar& typed : decode_window_text(event.text.text, kana_)) {
        if (typed.kind == TypedChar::Kind::Char) {
          queue_.push_back(InputEvent::character(typed.sjis));
        } else {
          beep();
        }
      }
      return;
    default:
      return;
  }
}

void WindowBackend::paste_clipboard() {
  char* text = SDL_GetClipboardText();
  if (text == nullptr) return;
  if (*text != '\0') queue_.push_back(pasted_text(text));
  SDL_free(text);
}

// A scripted run takes its keys from the script; of the real events only a
// close counts, so that the window can still be closed.
std::optional<InputEvent> WindowBackend::next_script_event(PollFor why) {
  std::deque<InputEvent> real;
  real.swap(queue_);
  for (const InputEvent& event : real) {
    if (event.kind == InputEvent::Kind::Close) return event;
  }
  return script_->next(why);
}

std::optional<InputEvent> WindowBackend::poll_event(PollFor why) {
  const Clock::time_point now = Clock::now();
  show_pending_frame(now);
  // Asking the display server on every poll of an idle screen costs more than
  // the screen itself; a key waits at most kPumpInterval.
  if (now - last_pump_ >= kPumpInterval) {
    last_pump_ = now;
    pump();
  }
  if (script_) return next_script_event(why);
  if (queue_.empty()) return std::nullopt;
  InputEvent event = queue_.front();
  queue_.pop_front();
  return event;
}

InputEvent WindowBackend::wait_event() {
  for (;;) {
    std::optional<InputEvent> event = poll_event(PollFor::Input);
    // Waiting in a scripted run lets the script's empty polls pass in real
    // time, so a script can hold a screen for a while.
    if (event && event->kind == InputEvent::Kind::Idle) {
      wait_until(pacing_.next_poll_deadline(), Wake::AtDeadline);
      continue;
    }
    if (event) return *event;
    wait_until(Clock::now() + kLongestWait, Wake::OnInput);
  }
}

void WindowBackend::idle_poll() {
  const Clock::time_point deadline = pacing_.next_poll_deadline();
  // A key ends the wait at once, so the polls' waits are saved up for longer
  // than the pacing's own shortest sleep: the idle window wakes less often.
  if (deadline - Clock::now() < kShortestIdleWait) return;
  wait_until(deadline, Wake::OnInput);
}

void WindowBackend::idle_pause(long count) {
  wait_until(IdlePacing::pause_deadline(count), Wake::AtDeadline);
}

std::optional<InputEvent> WindowBackend::trap_after_pause(long count) {
  last_pump_ = Clock::now();
  pump();
  const auto is_trap = [&](const InputEvent& e) {
    return e.kind == InputEvent::Kind::Close ||
           (!script_ && (e.kind == InputEvent::Kind::Stop || e.kind == InputEvent::Kind::Help));
  };
  // The first trap goes now; the keys typed around it stay queued.
  if (const auto trap = std::find_if(queue_.begin(), queue_.end(), is_trap); trap != queue_.end()) {
    InputEvent event = std::move(*trap);
    queue_.erase(trap);
    return event;
  }
  if (script_) {
    queue_.clear();  // a scripted run takes no keys from the window
    return script_->after_pause(count / kIdleCountsPerPoll);
  }
  return std::nullopt;
}

// Sleeps on the display connection, so that the window keeps answering, a
// frame held back is shown when it is due, and with Wake::OnInput a key ends
// the wait at once.
void WindowBackend::wait_until(Clock::time_point deadline, Wake wake) {
  for (;;) {
    const Clock::time_point now = Clock::now();
    show_pending_frame(now);
    blink(now);
    if (now >= deadline || (wake == Wake::OnInput && !queue_.empty())) return;
    Clock::time_point until = deadline;
    if (pending_ != nullptr) until = std::min(until, last_frame_ + kFrameInterval);
    if (cursor_) until = std::min(until, next_blink_);
    // Rounded up: the display waits in whole milliseconds, and waking early
    // would only spin.
    const auto wait = std::chrono::ceil<std::chrono::milliseconds>(until - now);
    if (display_gone()) {
      if (wake == Wake::OnInput) return;  // the close is waiting
      std::this_thread::sleep_for(wait);
      continue;
    }
    SDL_Event event;
    if (SDL_WaitEventTimeout(&event, static_cast<int>(wait.count()))) translate(event);
    if (g_hangup) pump();
  }
}

// --- output ------------------------------------------------------------------

void WindowBackend::present(const Console& console) {
  pending_ = &console;
  show_pending_frame(Clock::now());
}

void WindowBackend::show_pending_frame(Clock::time_point now) {
  if (pending_ == nullptr || now - last_frame_ < kFrameInterval) return;
  const Console* console = pending_;
  pending_ = nullptr;
  last_frame_ = now;
  draw_frame(*console);
}

void WindowBackend::draw_frame(const Console& console) {
  if (display_gone()) return;
  const ComposedImage image = compose(console);
  // The kana lock's mark, drawn in the console's font, is ready before the
  // lock can show it.
  if (kana_mark_ == nullptr && renderer_ != nullptr) kana_mark_ = make_kana_mark(console.font());
  std::array<Uint32, 8> argb{};
  for (int i = 0; i < 8; ++i) argb[i] = 0xFF000000u | colour_rgb(i);
  for (std::size_t i = 0; i < image.size(); ++i) composed_[i] = argb[image[i] & 7];
  // A new frame (a key typed) shows the cursor at once, as terminals do.
  cursor_ = console.input_cursor();
  cursor_on_ = cursor_.has_value();
  next_blink_ = Clock::now() + kBlinkInterval;
  upload();
}

void WindowBackend::blink(Clock::time_point now) {
  if (!cursor_ || now < next_blink_ || display_gone()) return;
  cursor_on_ = !cursor_on_;
  next_blink_ = now + kBlinkInterval;
  upload();
}

void WindowBackend::upload() {
  pixels_ = composed_;
  if (cursor_ && cursor_on_) {
    // The cell in the opposite colours: each colour's bits inverted.
    constexpr int kCellW = Console::kWidth / Console::kCols;
    constexpr int kCellH = Console::kHeight / Console::kRows;
    for (int y = cursor_->row * kCellH; y < (cursor_->row + 1) * kCellH; ++y) {
      for (int x = cursor_->col * kCellW; x < (cursor_->col + 1) * kCellW; ++x) {
        Uint32& pixel = pixels_[static_cast<std::size_t>(y) * Console::kWidth + x];
        pixel ^= 0x00FFFFFFu;
      }
    }
  }
  SDL_UpdateTexture(picture_, nullptr, pixels_.data(), Console::kWidth * sizeof(Uint32));
  render();
}

void WindowBackend::render() {
  if (display_gone()) return;
  int width = 0;
  int height = 0;
  SDL_GetRendererOutputSize(renderer_, &width, &height);
  // The largest whole scale that fits, the picture centred in the rest; in a
  // window smaller than the picture, the whole picture scaled down.
  const int fit = std::min(width / Console::kWidth, height / Console::kHeight);
  SDL_Rect picture{0, 0, Console::kWidth * fit, Console::kHeight * fit};
  if (fit < 1) {
    picture.w = std::min(width, height * Console::kWidth / Console::kHeight);
    picture.h = picture.w * Console::kHeight / Console::kWidth;
  }
  picture.x = (width - picture.w) / 2;
  picture.y = (height - picture.h) / 2;
  SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
  SDL_RenderClear(renderer_);
  SDL_RenderCopy(renderer_, picture_, nullptr, &picture);
  if (kana_ == KanaLock::On) {
    // In the margin under the picture when there is one, else over its
    // bottom right corner, beyond the last function-key label.
    const int below = height - (picture.y + picture.h);
    const int mark_scale = std::max(1, fit);
    SDL_Rect mark{picture.x + picture.w - kMarkWidth * mark_scale,
                  picture.y + picture.h - kMarkHeight * mark_scale, kMarkWidth * mark_scale,
                  kMarkHeight * mark_scale};
    if (below >= kMarkHeight * mark_scale) mark.y = picture.y + picture.h;
    if (kana_mark_ != nullptr) SDL_RenderCopy(renderer_, kana_mark_, nullptr, &mark);
  }
  SDL_RenderPresent(renderer_);
}

SDL_Texture* WindowBackend::make_kana_mark(Font& font) {
  std::vector<Uint32> mark(kMarkWidth * kMarkHeight, 0xFFFF0000u);  // red
  const std::string text = sjis::lit("カナ");
  for (int k = 0; k < 2; ++k) {
    const auto lead = static_cast<std::uint8_t>(text[2 * k]);
    const auto trail = static_cast<std::uint8_t>(text[2 * k + 1]);
    const Glyph& glyph = font.full_width(sjis::to_jis(lead, trail));
    for (int y = 0; y < kMarkHeight; ++y) {
      for (int x = 0; x < 16; ++x) {
        if (glyph[y] & (0x8000 >> x)) mark[y * kMarkWidth + 16 * k + x] = 0xFFFFFFFFu;
      }
    }
  }
  SDL_Texture* texture = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888,
                                           SDL_TEXTUREACCESS_STATIC, kMarkWidth, kMarkHeight);
  if (texture != nullptr)
    SDL_UpdateTexture(texture, nullptr, mark.data(), kMarkWidth * sizeof(Uint32));
  return texture;
}

// --- sound -------------------------------------------------------------------

void WindowBackend::beep() {
  sound_log_.beep();
  speaker_->beep();
}

void WindowBackend::buzzer(bool on) {
  sound_log_.buzzer(on);
  speaker_->buzzer(on);
}

}  // namespace

std::unique_ptr<Backend> make_window_backend(const WindowOptions& options) {
  return std::make_unique<WindowBackend>(options);
}

}  // namespace kartello
