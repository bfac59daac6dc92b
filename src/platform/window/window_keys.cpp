#include "platform/window/window_keys.h"

#include <cstdint>
#include <optional>
#include <string>

#include "platform/composed_text.h"
#include "platform/kana_layout.h"
#include "platform/sjis.h"

namespace kartello {
namespace {

WindowKey input(InputEvent event) { return {WindowKey::Kind::Input, std::move(event)}; }
WindowKey key_char(char c) { return input(InputEvent::character(std::string(1, c))); }

// Decodes one UTF-8 character at the front of `text`; nullopt when the bytes
// there are no UTF-8. `length` is set to the bytes to skip either way.
std::optional<std::string_view> next_utf8(std::string_view text, std::size_t& length) {
  const auto lead = static_cast<std::uint8_t>(text[0]);
  length = lead < 0x80                    ? 1
           : lead >= 0xC2 && lead <= 0xDF ? 2
           : lead >= 0xE0 && lead <= 0xEF ? 3
           : lead >= 0xF0 && lead <= 0xF4 ? 4
                                          : 0;
  if (length == 0) {
    length = 1;
    return std::nullopt;
  }
  for (std::size_t i = 1; i < length; ++i) {
    if (i >= text.size() || (static_cast<std::uint8_t>(text[i]) & 0xC0) != 0x80) {
      length = i;
      return std::nullopt;
    }
  }
  return text.substr(0, length);
}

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
  if (alt && keycode == SDLK_k) return {WindowKey::Kind::KanaLock, {}};
  if (ctrl || alt || (modifiers & KMOD_GUI)) return {};
  // The text that follows types the key, under the kana lock its kana.
  return {WindowKey::Kind::Text, {}};
}

std::vector<TypedChar> decode_window_text(std::string_view text, KanaLock lock) {
  std::vector<TypedChar> out;
  const std::string composed = compose_nfc(text);
  std::string_view utf8 = composed;
  while (!utf8.empty()) {
    std::size_t length = 0;
    const std::optional<std::string_view> one = next_utf8(utf8, length);
    utf8.remove_prefix(length);
    if (!one) continue;
    if (one->size() == 1) {
      const auto c = static_cast<std::uint8_t>((*one)[0]);
      if (c < 0x20 || c >= 0x7F) continue;
      out.push_back({TypedChar::Kind::Char, kana::with_kana_lock(std::string(*one), lock)});
      continue;
    }
    if (*one == "\u00A5") {
      out.push_back({TypedChar::Kind::Char, "\x5C"});
      continue;
    }
    if (*one == "\u203E") {
      out.push_back({TypedChar::Kind::Char, "\x7E"});
      continue;
    }
    const std::optional<std::string> sjis = sjis::from_utf8(*one);
    if (sjis && !sjis->empty() && sjis->size() <= 2) {
      out.push_back({TypedChar::Kind::Char, *sjis});
    } else {
      out.push_back({TypedChar::Kind::Refused, {}});
    }
  }
  return out;
}

}  // namespace kartello
