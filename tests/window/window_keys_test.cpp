#include "platform/window/window_keys.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/window/beeper.h"

namespace kartello {
namespace {

WindowKey ch(char c) { return {WindowKey::Kind::Input, InputEvent::character(std::string(1, c))}; }
WindowKey ev(InputEvent e) { return {WindowKey::Kind::Input, std::move(e)}; }
const WindowKey kText{WindowKey::Kind::Text, {}};
const WindowKey kKana{WindowKey::Kind::KanaLock, {}};
const WindowKey kIgnored{WindowKey::Kind::Ignored, {}};
const WindowKey kPaste{WindowKey::Kind::Paste, {}};

struct KeyCase {
  SDL_Scancode scancode;
  SDL_Keycode keycode;
  Uint16 mod;
  WindowKey expected;
};

TEST(WindowKeys, KeysTypeWhatThePc98Typed) {
  const KeyCase cases[] = {
      {SDL_SCANCODE_RETURN, SDLK_RETURN, 0, ch(13)},
      {SDL_SCANCODE_KP_ENTER, SDLK_KP_ENTER, 0, ch(13)},
      {SDL_SCANCODE_ESCAPE, SDLK_ESCAPE, 0, ch(27)},
      {SDL_SCANCODE_RIGHT, SDLK_RIGHT, 0, ch(28)},
      {SDL_SCANCODE_LEFT, SDLK_LEFT, 0, ch(29)},
      {SDL_SCANCODE_UP, SDLK_UP, 0, ch(30)},
      {SDL_SCANCODE_DOWN, SDLK_DOWN, 0, ch(31)},
      {SDL_SCANCODE_BACKSPACE, SDLK_BACKSPACE, 0, ch(8)},
      {SDL_SCANCODE_F1, SDLK_F1, 0, ev(InputEvent::function(1))},
      {SDL_SCANCODE_F10, SDLK_F10, 0, ev(InputEvent::function(10))},
      {SDL_SCANCODE_PAUSE, SDLK_PAUSE, 0, ev(InputEvent::stop())},
      {SDL_SCANCODE_C, SDLK_c, KMOD_LCTRL, ev(InputEvent::stop())},
      {SDL_SCANCODE_C, SDLK_c, KMOD_RCTRL, ev(InputEvent::stop())},
      {SDL_SCANCODE_END, SDLK_END, 0, ev(InputEvent::help())},
      {SDL_SCANCODE_F11, SDLK_F11, 0, ev(InputEvent::help())},
      {SDL_SCANCODE_F12, SDLK_F12, 0, kKana},
      {SDL_SCANCODE_INTERNATIONAL2, SDLK_UNKNOWN, 0, kKana},
      {SDL_SCANCODE_K, SDLK_k, KMOD_LALT, kKana},
      // Typed characters come as text, so that layouts and input methods work.
      {SDL_SCANCODE_Y, SDLK_y, 0, kText},
      {SDL_SCANCODE_1, SDLK_1, KMOD_LSHIFT, kText},
      {SDL_SCANCODE_SPACE, SDLK_SPACE, 0, kText},
      {SDL_SCANCODE_V, SDLK_v, KMOD_LCTRL, kPaste},
      {SDL_SCANCODE_INSERT, SDLK_INSERT, KMOD_RSHIFT, kPaste},
      {SDL_SCANCODE_V, SDLK_v, 0, kText},
      // Other combinations type nothing.
      {SDL_SCANCODE_A, SDLK_a, KMOD_LCTRL, kIgnored},
      {SDL_SCANCODE_A, SDLK_a, KMOD_LGUI, kIgnored},
  };
  for (const KeyCase& c : cases) {
    EXPECT_EQ(decode_window_key(c.scancode, c.keycode, c.mod), c.expected)
        << SDL_GetScancodeName(c.scancode) << " mod " << c.mod;
  }
}

TEST(WindowKeys, TextBecomesShiftJisCharacters) {
  using K = TypedChar::Kind;
  EXPECT_EQ(decode_window_text("a Z"),
            (std::vector<TypedChar>{{K::Char, "a"}, {K::Char, " "}, {K::Char, "Z"}}));
  EXPECT_EQ(decode_window_text("漢ｱ"),
            (std::vector<TypedChar>{{K::Char, "\x8A\xBF"}, {K::Char, "\xB1"}}));
  EXPECT_EQ(decode_window_text("¥‾\\"),
            (std::vector<TypedChar>{{K::Char, "\x5C"}, {K::Char, "\x7E"}, {K::Char, "\x5C"}}));
  EXPECT_EQ(decode_window_text("€x"), (std::vector<TypedChar>{{K::Refused, {}}, {K::Char, "x"}}));
  // か and ハ with combining marks, as pasted from some systems: が パ.
  EXPECT_EQ(decode_window_text("\u304b\u3099\u30cf\u309a"),
            (std::vector<TypedChar>{{K::Char, "\x82\xaa"}, {K::Char, "\x83\x70"}}));
  EXPECT_EQ(decode_window_text("\t\x7f\xff\xe6"), std::vector<TypedChar>{});
}

// A paste is text as it stands: its line breaks kept for the input to cut
// at, composed and converted as typed text, never under the kana lock.
TEST(WindowKeys, PastedTextKeepsItsLineBreaks) {
  EXPECT_EQ(pasted_text("first\r\nd\ny\n"), InputEvent::paste("first\r\nd\ny\n"));
  EXPECT_EQ(pasted_text("\u304b\u3099\t\u00a5\u20ac\u20acy"),
            InputEvent::paste("\x82\xaa\x5cy", 2));
  EXPECT_EQ(pasted_text("\xff\x7f"), InputEvent::paste(""));
}

// Under the kana lock a key types its kana by the character it types, the
// same in the window as in the terminal (the same cases are in its tests):
// on a US keyboard "[" and "@" give the kana of the JIS keys that type them.
TEST(WindowKeys, KanaComeFromTheOneTableOfBothBackends) {
  const struct {
    const char* typed;
    const char* kana;  // Shift-JIS
  } cases[] = {
      {"[", "\xDF"},                      // ﾟ
      {"@", "\xDE"},                      // ﾞ
      {"y", "\xDD"},                      // ﾝ
      {"N", "\xD0"},                      // ﾐ
      {"Z", "\xAF"},                      // ｯ
      {"_", "\xDB"},                      // ﾛ
      {" ", " "},    {"漢", "\x8A\xBF"},  // an input method's text stays itself
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    const std::vector<TypedChar> window = decode_window_text(c.typed, KanaLock::On);
    ASSERT_EQ(window.size(), 1u);
    EXPECT_EQ(window[0].sjis, c.kana);
  }
}

// The sound as rendered: 1 where a sample sounds, 0 where it is silent.
std::vector<int> sounding(Beeper& beeper, int samples) {
  std::vector<std::int16_t> out(samples);
  beeper.render(out.data(), samples);
  std::vector<int> on(samples);
  for (int i = 0; i < samples; ++i) on[i] = out[i] != 0;
  return on;
}

int runs_of_sound(const std::vector<int>& on) {
  int runs = 0;
  // A run is a stretch of tone; the tone's own half waves never pause.
  for (std::size_t i = 0; i < on.size(); ++i) runs += on[i] && (i == 0 || !on[i - 1]);
  return runs;
}

TEST(Beeper, BuzzerBurstWithNoPauseIsHeardAsTwelvePulses) {
  Beeper beeper(48000);
  for (int i = 0; i < 12; ++i) {
    beeper.buzzer(true, 0);
    beeper.buzzer(false, 0);
  }
  const std::vector<int> on = sounding(beeper, 48000 / 4);
  EXPECT_EQ(runs_of_sound(on), 12);
  int total = 0;
  for (int s : on) total += s;
  // Each on lasts the shortest switch time.
  EXPECT_EQ(total, 12 * 48000 * Beeper::kMinSwitchMs / 1000);
}

TEST(Beeper, BuzzerSoundsWhileHeldOnAndBeepIsShort) {
  Beeper beeper(48000);
  beeper.buzzer(true, 0);
  beeper.buzzer(false, 4800);  // 100 ms later
  beeper.beep(9600);
  const std::vector<int> on = sounding(beeper, 48000);
  int held = 0;
  for (int i = 0; i < 4800; ++i) held += on[i];
  EXPECT_EQ(held, 4800);
  int beep = 0;
  for (int i = 4800; i < 48000; ++i) beep += on[i];
  EXPECT_EQ(beep, 48000 * Beeper::kBeepMs / 1000);
  // The tone is a square wave near 2 kHz: 400 half waves in the 100 ms held.
  std::vector<std::int16_t> wave(4800);
  Beeper again(48000);
  again.buzzer(true, 0);
  again.render(wave.data(), 4800);
  int flips = 0;
  for (std::size_t i = 1; i < wave.size(); ++i) flips += (wave[i] > 0) != (wave[i - 1] > 0);
  EXPECT_NEAR(flips, 400, 2);
}

}  // namespace
}  // namespace kartello
