#pragma once
// What the keys of the window type: a pure mapping from SDL key and text
// events to console input, tested without a window.

#include <SDL.h>

#include <string_view>
#include <vector>

#include "platform/input_event.h"
#include "platform/kana_layout.h"
#include "platform/typed_text.h"

namespace kartello {

struct WindowKey {
  enum class Kind {
    Text,      // nothing here: the text input event that follows types it
    Input,     // `event` goes to the console; the text that follows is not typed
    KanaLock,  // the kana lock changes; the text that follows is not typed
    Paste,     // Ctrl+V or Shift+Insert: the clipboard's text is pasted
    Ignored,   // a key the program has no use for
  };
  Kind kind = Kind::Ignored;
  InputEvent event;
  bool operator==(const WindowKey&) const = default;
};

// A key pressed (or repeated) in the window. RETURN 13, ESC 27, the arrows
// 28-31, Backspace 8, F1-F10, STOP on Pause and Ctrl+C, HELP on End and F11,
// the kana lock on the Katakana/Hiragana key, F12 and Alt+K, a paste on
// Ctrl+V and Shift+Insert. The letter, digit and symbol keys type through
// their text.
WindowKey decode_window_key(SDL_Scancode scancode, SDL_Keycode keycode, Uint16 modifiers);

// The characters of a text input event (UTF-8, perhaps several from an input
// method) as Shift-JIS characters. The yen sign and the overline type 0x5C
// and 0x7E, as they are shown; control characters are dropped. Under the
// kana lock an ASCII character types its key's kana, as in the terminal.
std::vector<TypedChar> decode_window_text(std::string_view utf8, KanaLock lock = KanaLock::Off);

}  // namespace kartello
