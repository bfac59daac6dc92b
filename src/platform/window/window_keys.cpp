#include "platform/window/window_keys.h"

#include <cstdint>
#include <optional>
#include <string>

#include "platform/kana_layout.h"
#include "platform/sjis.h"

namespace kartello {
namespace {

WindowKey input(InputEvent event) { return {WindowKey::Kind::Input, std::move(event)}; }
WindowKey key_char(char c) { return input(InputEvent::character(std::string(1, c))); }

}  // namespace

WindowKey decode_window_key(SDL_Scancode scancode, SDL_Keycode keycode, Uint16 modifiers) {
  const bool ctrl = modifiers & KMOD_CTRL;
  const bool alt = modifiers & KMOD_ALT;
  switch (scancode) {
    case SDL_SCANCODE_RETURN:
    case SDL_SCANCODE_KP_ENTER:
      return key_char(13);
    case SDL_SCANCODE_ESCAPE:
      return key_char(27);
    case SDL_SCANCODE_RIGHT:
      return key_char(28);
    case SDL_SCANCODE_LEFT:
      return key_char(29);
    case SDL_SCANCODE_UP:
      return key_char(30);
    case SDL_SCANCODE_DOWN:
      return key_char(31);
    case SDL_SCANCODE_BACKSPACE:
      return key_char(8);
    case SDL_SCANCODE_PAUSE:
      return input(InputEvent::stop());
    case SDL_SCANCODE_END:
    case SDL_SCANCODE_F11:
      return input(InputEvent::help());
    case SDL_SCANCODE_F12:
    case SDL_SCANCODE_INTERNATIONAL2:  // Katakana/Hiragana on a JIS keyboard
    case SDL_SCANCODE_LANG3:
    case SDL_SCANCODE_LANG4:
      return {WindowKey::Kind::KanaLock, {}};
    default:
      break;
  }
  if (scancode >= SDL_SCANCODE_F1 && scancode <= SDL_SCANCODE_F10) {
    return input(InputEvent::function(1 + (scancode - SDL_SCANCODE_F1)));
  }
  if (ctrl && keycode == SDLK_c) return input(InputEvent::stop());
  // SDL has no paste event: the keys of a paste are taken here, so that text
  // input, through which an input method commits, always stays typing.
  if ((ctrl && !alt && keycode == SDLK_v) ||
      (scancode == SDL_SCANCODE_INSERT && (modifiers & KMOD_SHIFT))) {
    return {WindowKey::Kind::Paste, {}};
  }
  if (alt && keycode == SDLK_k) return {WindowKey::Kind::KanaLock, {}};
  if (ctrl || alt || (modifiers & KMOD_GUI)) return {};
  // The text that follows types the key, under the kana lock its kana.
  return {WindowKey::Kind::Text, {}};
}

std::vector<TypedChar> decode_window_text(std::string_view text, KanaLock lock) {
  return typed_chars(text, lock);
}

}  // namespace kartello
