// The real program in a real window on an Xvfb display: the picture read back
// from the X server equals the headless composition of the same state, and
// the STOP key's buzzer pattern reaches the window's sound.

#include <SDL.h>
#include <gtest/gtest.h>
#include <png.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/sjis.h"
#include "platform/window/window_backend.h"
#include "support/child_process.h"
#include "support/program.h"

namespace kartello::testing {
namespace {

using namespace std::chrono_literals;

struct RgbImage {
  int width = 0;
  int height = 0;
  std::vector<std::uint32_t> rgb;  // 0xRRGGBB, row by row
  std::uint32_t at(int x, int y) const { return rgb[static_cast<std::size_t>(y) * width + x]; }
};

RgbImage read_png(const fs::path& file) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  RgbImage out;
  if (!png_image_begin_read_from_file(&image, file.c_str())) return out;
  image.format = PNG_FORMAT_RGB;
  std::vector<std::uint8_t> bytes(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, bytes.data(), 0, nullptr)) return out;
  out.width = static_cast<int>(image.width);
  out.height = static_cast<int>(image.height);
  out.rgb.resize(static_cast<std::size_t>(out.width) * out.height);
  for (std::size_t i = 0; i < out.rgb.size(); ++i) {
    out.rgb[i] = (bytes[3 * i] << 16) | (bytes[3 * i + 1] << 8) | bytes[3 * i + 2];
  }
  return out;
}

std::uint32_t be32(const std::string& data, std::size_t at) {
  return (static_cast<std::uint8_t>(data[at]) << 24) |
         (static_cast<std::uint8_t>(data[at + 1]) << 16) |
         (static_cast<std::uint8_t>(data[at + 2]) << 8) | static_cast<std::uint8_t>(data[at + 3]);
}

int shift_of(std::uint32_t mask) {
  int shift = 0;
  while (mask != 0 && (mask & 1) == 0) {
    mask >>= 1;
    ++shift;
  }
  return shift;
}

// An X window dump (xwd) of a TrueColor window with 32 bits a pixel.
RgbImage read_xwd(const fs::path& file) {
  const std::string data = read_bytes(file);
  RgbImage out;
  if (data.size() < 100) return out;
  const std::uint32_t header_size = be32(data, 0);
  const int width = static_cast<int>(be32(data, 16));
  const int height = static_cast<int>(be32(data, 20));
  const std::uint32_t byte_order = be32(data, 28);
  const std::uint32_t bits_per_pixel = be32(data, 44);
  const std::uint32_t bytes_per_line = be32(data, 48);
  const std::uint32_t masks[3] = {be32(data, 56), be32(data, 60), be32(data, 64)};
  const std::uint32_t colours = be32(data, 76);
  const std::size_t pixels_at = header_size + colours * 12;
  if (bits_per_pixel != 32 || data.size() < pixels_at + bytes_per_line * height) return out;
  out.width = width;
  out.height = height;
  out.rgb.resize(static_cast<std::size_t>(width) * height);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const std::size_t at = pixels_at + y * bytes_per_line + x * 4;
      std::uint32_t p = 0;
      for (int b = 0; b < 4; ++b) {
        const std::uint32_t byte = static_cast<std::uint8_t>(data[at + b]);
        p |= byte_order == 0 ? byte << (8 * b) : byte << (8 * (3 - b));
      }
      std::uint32_t rgb = 0;
      for (int c = 0; c < 3; ++c) {
        const std::uint32_t value = (p & masks[c]) >> shift_of(masks[c]);
        rgb = (rgb << 8) | (value & 0xFF);
      }
      out.rgb[static_cast<std::size_t>(y) * width + x] = rgb;
    }
  }
  return out;
}

// An Xvfb server on a display number it picks itself.
class XvfbDisplay {
 public:
  explicit XvfbDisplay(const std::string& screen = "1600x1000x24") {
    int fds[2];
    if (pipe(fds) != 0) return;
    server_ = std::make_unique<ChildProcess>(
        std::vector<std::string>{"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0",
                                 screen, "-nolisten", "tcp", "-noreset"},
        std::vector<std::string>{}, fs::temp_directory_path(), fs::path{}, fds[1]);
    close(fds[1]);
    std::string number;
    char c = 0;
    pollfd fd{fds[0], POLLIN, 0};
    while (::poll(&fd, 1, 10000) > 0 && read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    close(fds[0]);
    if (!number.empty()) display_ = ":" + number;
  }
  bool ok() const { return !display_.empty(); }
  const std::string& name() const { return display_; }

 private:
  std::unique_ptr<ChildProcess> server_;
  std::string display_;
};

class WindowTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!have_program("Xvfb") || !have_program("xwd")) return;
    display_ = new XvfbDisplay();
  }
  static void TearDownTestSuite() {
    delete display_;
    display_ = nullptr;
  }
  void SetUp() override {
    if (display_ == nullptr) GTEST_SKIP() << "Xvfb or xwd is missing (packages xvfb, x11-apps)";
    if (!display_->ok()) GTEST_SKIP() << "Xvfb did not start";
  }
  std::vector<std::string> env() const {
    // No sound device is looked for, and none is needed.
    return {"DISPLAY=" + display_->name(), "SDL_AUDIODRIVER=dummy"};
  }

  // The headless composition of the state `script` reaches, in a fresh
  // working directory.
  RgbImage headless_picture(const std::string& script) {
    TempDir dir;
    return headless_picture_in(dir.path(), script);
  }
  // The same in a copy of `workdir`, which stays as it was.
  static RgbImage headless_picture_in(const fs::path& workdir, const std::string& script) {
    TempDir copy;
    fs::copy(workdir, copy.path(), fs::copy_options::recursive);
    const fs::path png = copy / "expected.png";
    const int status =
        run_to_end({KARTELLO_BINARY, "--headless", "--keys", script, "--screenshot", png.string()},
                   {}, copy.path());
    EXPECT_EQ(status, 0);
    return read_png(png);
  }

  // Reads the window of `display` back until it shows `expected` at the
  // default scale of 2, or until 20 s have passed. Returns the pixels that
  // differ in the last reading (-1 when the window never showed at 1280x800).
  static long wait_until_window_shows(const XvfbDisplay& display, const fs::path& dir,
                                      const RgbImage& expected, int scale = 2) {
    long mismatches = -1;
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(100ms);
      const fs::path dump = dir / "window.xwd";
      if (run_to_end({"xwd", "-silent", "-display", display.name(), "-name", "Kartello"}, {}, dir,
                     dump) != 0) {
        continue;
      }
      const RgbImage shown = read_xwd(dump);
      if (shown.width != 640 * scale || shown.height != 400 * scale) continue;
      mismatches = 0;
      for (int y = 0; y < shown.height; ++y) {
        for (int x = 0; x < shown.width; ++x) {
          mismatches += shown.at(x, y) != expected.at(x / scale, y / scale);
        }
      }
      if (mismatches == 0) break;
    }
    return mismatches;
  }

  // Runs `script` in a window, holding the last screen, and reads the window
  // back until it shows `expected` at the default scale: 2 on the suite's
  // display, `scale` on another.
  void expect_window_shows(const std::string& script, const RgbImage& expected,
                           const XvfbDisplay* display = nullptr, int scale = 2) {
    ASSERT_EQ(expected.width, 640);
    ASSERT_EQ(expected.height, 400);
    if (display == nullptr) display = display_;
    TempDir dir;
    ChildProcess program({KARTELLO_BINARY, "--window", "--keys", script + "{IDLE 30000}"},
                         {"DISPLAY=" + display->name(), "SDL_AUDIODRIVER=dummy"}, dir.path());
    const long mismatches = wait_until_window_shows(*display, dir.path(), expected, scale);
    program.terminate();
    EXPECT_NE(program.wait_for(10s), -1) << "the program did not end on SIGTERM";
    EXPECT_EQ(mismatches, 0) << "pixels of the window that differ from the headless picture "
                                "(-1: no window of the scale's size)";
  }

  // A card holds the confirmed row "kept" in a window on `display`; once the
  // window shows it, `close` ends the window. The program must end with
  // `status`, the row saved.
  static void expect_the_row_saved(const XvfbDisplay& display, int status,
                                   const std::function<void(const ChildProcess&)>& close) {
    TempDir dir;
    prepare_workdir(dir.path());
    const std::string typed = "{IDLE 5}1{IDLE 5}1{IDLE 5}{RET}kept{RET}";
    const RgbImage row_shown = headless_picture_in(dir.path(), typed);
    ChildProcess program({KARTELLO_BINARY, "--window", "--keys", typed + "{IDLE 30000}"},
                         {"DISPLAY=" + display.name(), "SDL_AUDIODRIVER=dummy"}, dir.path());
    ASSERT_EQ(wait_until_window_shows(display, dir.path(), row_shown), 0);
    close(program);
    EXPECT_EQ(program.wait_for(10s), status);
    const std::string page = read_bytes(dir / "00000001.B98");
    EXPECT_NE(page.find("kept"), std::string::npos) << page;
  }

  static XvfbDisplay* display_;
};

XvfbDisplay* WindowTest::display_ = nullptr;

// A first run in an empty folder: "1" creates the settings and shows the
// main menu; "1" "1" then open the card screen.
constexpr const char* kToMainMenu = "{IDLE 5}1{IDLE 5}";
constexpr const char* kToCard = "{IDLE 5}1{IDLE 5}1{IDLE 5}1{IDLE 5}";

TEST_F(WindowTest, MainMenuMatchesTheHeadlessPicture) {
  expect_window_shows(kToMainMenu, headless_picture(kToMainMenu));
}

TEST_F(WindowTest, CardScreenWithATypedRowMatchesTheHeadlessPicture) {
  const std::string script = std::string(kToCard) + "{RET}abc 漢字{RET}{IDLE 5}";
  expect_window_shows(script, headless_picture(script));
}

// On a 1366x768 screen a window of scale 2 (1280x800) would lose the label
// row and the last card rows below the screen's edge: the default scale is
// the largest whole one that fits.
TEST_F(WindowTest, TheDefaultScaleFitsTheScreen) {
  const XvfbDisplay laptop("1366x768x24");
  ASSERT_TRUE(laptop.ok());
  expect_window_shows(kToMainMenu, headless_picture(kToMainMenu), &laptop, 1);
}

TEST_F(WindowTest, StopOnTheCardScreenSwitchesTheBuzzer24Times) {
  TempDir dir;
  prepare_workdir(dir.path());  // no damaged-settings screen, whose alarm would count too
  const fs::path log = dir / "sound.log";
  const std::string script = "{IDLE 5}1{IDLE 5}1{IDLE 5}{STOP}{IDLE 50}";
  ChildProcess program({KARTELLO_BINARY, "--window", "--keys", script, "--sound-log", log.string()},
                       env(), dir.path());
  ASSERT_EQ(program.wait_for(30s), 0);
  std::istringstream lines(read_bytes(log));
  std::string line;
  int on = 0;
  int off = 0;
  while (std::getline(lines, line)) {
    on += line.ends_with(" buzzer on");
    off += line.ends_with(" buzzer off");
  }
  EXPECT_EQ(on, 12);
  EXPECT_EQ(off, 12);
}

TEST_F(WindowTest, ClosingTheWindowOnTheCardScreenSavesThePage) {
  // SIGTERM, as a session manager closes a window (SDL turns it into a quit
  // request), SIGHUP, as when the terminal that started it goes, and
  // SIGQUIT.
  for (const int sig : {SIGTERM, SIGHUP, SIGQUIT}) {
    SCOPED_TRACE(sig);
    expect_the_row_saved(*display_, 0,
                         [&](const ChildProcess& program) { kill(program.pid(), sig); });
  }
}

// The X server goes away (killed, or the session ends) while a card holds a
// confirmed row: the row is saved as when the window closes, and the
// program ends with a failure status.
TEST_F(WindowTest, LosingTheDisplaySavesThePageAndEndsWithAFailure) {
  auto server = std::make_unique<XvfbDisplay>();
  ASSERT_TRUE(server->ok());
  expect_the_row_saved(*server, 1, [&](const ChildProcess&) { server.reset(); });
}

// Another client destroys the window (as `xdotool windowclose` does): X
// reports the window gone with an error, which is a close like the display's
// loss, not the end of the process with the confirmed row unsaved.
TEST_F(WindowTest, AWindowDestroyedByAnotherClientSavesThePage) {
  if (!have_program("xdotool")) GTEST_SKIP() << "xdotool is missing (package xdotool)";
  expect_the_row_saved(*display_, 1, [&](const ChildProcess&) {
    EXPECT_EQ(run_to_end({"xdotool", "search", "--name", "Kartello", "windowclose"},
                         {"DISPLAY=" + display_->name()}, fs::temp_directory_path()),
              0);
  });
}

// `picture` with the text cell (col, row) in its opposite colours, as the
// window shows its cursor while it blinks on.
RgbImage with_cursor(RgbImage picture, int col, int row) {
  for (int y = row * 16; y < (row + 1) * 16; ++y) {
    for (int x = col * 8; x < (col + 1) * 8; ++x) {
      picture.rgb[static_cast<std::size_t>(y) * picture.width + x] ^= 0xFFFFFFu;
    }
  }
  return picture;
}

// The cursor of the row input blinks where the next character goes: the
// window shows it on and off, and the screenshot never has it.
TEST_F(WindowTest, TheRowInputsCursorBlinksWhereTheNextCharacterGoes) {
  const std::string script = std::string(kToCard) + "{RET}ab";
  const RgbImage typed = headless_picture(script);
  TempDir dir;
  ChildProcess program({KARTELLO_BINARY, "--window", "--keys", script + "{IDLE 30000}"}, env(),
                       dir.path());
  EXPECT_EQ(wait_until_window_shows(*display_, dir.path(), with_cursor(typed, 18, 3)), 0)
      << "the cursor on";
  EXPECT_EQ(wait_until_window_shows(*display_, dir.path(), typed), 0) << "the cursor off";
  program.terminate();
  EXPECT_NE(program.wait_for(10s), -1);
}

// Keys typed into the window as a user types them, through the X server.
class XKeys {
 public:
  XKeys(const XvfbDisplay& display, const fs::path& dir) : display_(display), dir_(dir) {}
  bool focus_window() const {
    for (int i = 0; i < 100; ++i) {
      if (xdotool({"search", "--sync", "--name", "Kartello", "windowfocus", "--sync"}) == 0) {
        return true;
      }
      std::this_thread::sleep_for(100ms);
    }
    return false;
  }
  void key(const std::string& name) const { xdotool({"key", "--clearmodifiers", name}); }

 private:
  int xdotool(std::vector<std::string> args) const {
    args.insert(args.begin(), "xdotool");
    return run_to_end(args, {"DISPLAY=" + display_.name()}, dir_);
  }
  const XvfbDisplay& display_;
  fs::path dir_;
};

// Ctrl+V pastes the clipboard's text, and only its first line goes into the
// row: the lines after it, which would run as commands ("d" opens the
// delete question, "y" confirms), are dropped and the card stays whole.
TEST_F(WindowTest, CtrlVPastesTheFirstLineOfTheClipboard) {
  if (!have_program("xclip") || !have_program("xdotool")) {
    GTEST_SKIP() << "xclip or xdotool is missing (packages xclip, xdotool)";
  }
  TempDir dir;
  prepare_workdir(dir.path());
  write_bytes(dir / "00000001.B98", page_file_bytes({"", "keep me"}));
  const RgbImage menu = headless_picture_in(dir.path(), "");
  const RgbImage card = headless_picture_in(dir.path(), "11");
  const RgbImage pasted = headless_picture_in(dir.path(), "11{RET}first line");
  TempDir clip;
  write_bytes(clip / "text", "first line\nd\ny\ny\n");
  ChildProcess clipboard({"xclip", "-quiet", "-selection", "clipboard", (clip / "text").string()},
                         {"DISPLAY=" + display_->name()}, clip.path(), clip / "xclip.out");
  ChildProcess program({KARTELLO_BINARY, "--window"}, env(), dir.path());
  const XKeys keys(*display_, clip.path());
  ASSERT_TRUE(keys.focus_window());
  ASSERT_EQ(wait_until_window_shows(*display_, clip.path(), menu), 0);
  keys.key("1");
  keys.key("1");
  ASSERT_EQ(wait_until_window_shows(*display_, clip.path(), card), 0);
  keys.key("Return");
  ASSERT_EQ(wait_until_window_shows(*display_, clip.path(), with_cursor(card, 16, 3)), 0);
  keys.key("ctrl+v");
  EXPECT_EQ(wait_until_window_shows(*display_, clip.path(), pasted), 0);
  keys.key("Return");
  keys.key("Escape");
  EXPECT_EQ(wait_until_window_shows(*display_, clip.path(), menu), 0);
  EXPECT_EQ(read_bytes(dir / "00000001.B98"), page_file_bytes({"first line", "keep me"}));
  program.terminate();
  EXPECT_NE(program.wait_for(10s), -1);
}

// A scale too large for the screen would lose the bottom rows below its
// edge: it is said, and the largest that fits is used.
TEST_F(WindowTest, AScaleThatDoesNotFitIsSaidAndTheLargestThatFitsUsed) {
  const XvfbDisplay laptop("1366x768x24");
  ASSERT_TRUE(laptop.ok());
  TempDir dir;
  const std::string command = std::string("exec '") + KARTELLO_BINARY +
                              "' --window --scale 3 --keys '" + kToMainMenu +
                              "{IDLE 30000}' 2> stderr.txt";
  ChildProcess program({"sh", "-c", command}, {"DISPLAY=" + laptop.name(), "SDL_AUDIODRIVER=dummy"},
                       dir.path());
  EXPECT_EQ(wait_until_window_shows(laptop, dir.path(), headless_picture(kToMainMenu), 1), 0);
  program.terminate();
  EXPECT_NE(program.wait_for(10s), -1);
  EXPECT_EQ(read_bytes(dir / "stderr.txt"),
            "kartello: --scale 3 does not fit the screen (1366x768 usable); using 1\n");
}

SDL_Event key_down(SDL_Scancode scancode, SDL_Keycode keycode, Uint16 mod = KMOD_NONE) {
  SDL_Event event{};
  event.type = SDL_KEYDOWN;
  event.key.state = SDL_PRESSED;
  event.key.keysym.scancode = scancode;
  event.key.keysym.sym = keycode;
  event.key.keysym.mod = mod;
  return event;
}

SDL_Event key_up(SDL_Scancode scancode, SDL_Keycode keycode) {
  SDL_Event event = key_down(scancode, keycode);
  event.type = SDL_KEYUP;
  event.key.state = SDL_RELEASED;
  return event;
}

SDL_Event text(const char* utf8) {
  SDL_Event event{};
  event.type = SDL_TEXTINPUT;
  std::strncpy(event.text.text, utf8, sizeof event.text.text - 1);
  return event;
}

// What the window types for events as the display delivers them: a key
// event, then the text of that key when it has any. An input method takes
// its keys itself and only sends the text it commits.
TEST_F(WindowTest, TypesTheTextOfKeysAndInputMethods) {
  struct Case {
    const char* name;
    std::vector<SDL_Event> events;
    std::vector<std::string> typed;  // UTF-8
  };
  const Case cases[] = {
      {"a letter types its text",
       {key_down(SDL_SCANCODE_A, SDLK_a), text("a"), key_up(SDL_SCANCODE_A, SDLK_a)},
       {"a"}},
      {"input-method text after RETURN",
       {key_down(SDL_SCANCODE_RETURN, SDLK_RETURN), key_up(SDL_SCANCODE_RETURN, SDLK_RETURN),
        text("漢字")},
       {"\r", "漢", "字"}},
      {"input-method text right after an arrow",
       {key_down(SDL_SCANCODE_DOWN, SDLK_DOWN), text("かな")},
       {"\x1f", "か", "な"}},
      {"the text of Alt+K is not typed, a kana-locked key types its kana",
       {key_down(SDL_SCANCODE_K, SDLK_k, KMOD_LALT), text("k"), key_up(SDL_SCANCODE_K, SDLK_k),
        key_down(SDL_SCANCODE_Y, SDLK_y), text("y"), key_up(SDL_SCANCODE_Y, SDLK_y),
        key_down(SDL_SCANCODE_K, SDLK_k, KMOD_LALT), text("k"), text("漢")},
       {"ﾝ", "漢"}},
  };
  setenv("DISPLAY", display_->name().c_str(), 1);
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<Backend> window = make_window_backend(WindowOptions{});
    for (SDL_Event event : c.events) ASSERT_EQ(SDL_PushEvent(&event), 1) << SDL_GetError();
    std::vector<std::string> typed;
    for (int poll = 0; poll < 100; ++poll) {
      if (std::optional<InputEvent> event = window->poll_event(PollFor::Input)) {
        ASSERT_EQ(event->kind, InputEvent::Kind::Char);
        typed.push_back(sjis::to_utf8(event->text));
      } else {
        window->idle_poll();
      }
    }
    EXPECT_EQ(typed, c.typed);
  }
}

// The same scripted: the STOP during the save's pause runs when it ends,
// before the settings file is written.
TEST_F(WindowTest, StopDuringTheSettingsSavePauseRunsWhenThePauseEnds) {
  TempDir dir;
  prepare_workdir(dir.path());
  fs::create_directory(dir / "NEW");
  write_bytes(dir / "NEW" / "KEMO_DAT.DEF", item_label_bytes(2, 1, {"new caption"}));
  write_bytes(dir / "KEMO_DIR.DEF", "\\NEW\\@@@new deck\r\n");
  ChildProcess program({KARTELLO_BINARY, "--window", "--keys", "421{RET}{IDLE 1001}{STOP}111{ESC}"},
                       env(), dir.path());
  ASSERT_EQ(program.wait_for(30s), 0);
  EXPECT_EQ(read_bytes(dir / "NOVASYS.DEF"), reset_settings_bytes());
  EXPECT_TRUE(fs::exists(dir / "NEW" / "00000001.B98")) << "the card was the new deck's";
}

}  // namespace
}  // namespace kartello::testing
