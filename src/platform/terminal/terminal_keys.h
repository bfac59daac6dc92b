#pragma once
// Decoding what a terminal sends for the keys pressed: plain bytes, UTF-8,
// and the escape sequences of xterm, tmux, screen, rxvt and the Linux console.
// A pure function of the bytes, so it is tested and fuzzed without a terminal.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "platform/input_event.h"

namespace kartello {

// One key as the terminal backend acts on it.
struct TerminalKey {
  enum class Kind {
    Input,     // `event` goes to the console
    KanaLock,  // F12: the kana lock changes
    Refused,   // a character with no Shift-JIS form: a beep, nothing typed
    Suspend,   // Ctrl+Z: the program stops, as job control has it
  };
  Kind kind = Kind::Input;
  InputEvent event;

  static TerminalKey input(InputEvent e) { return {Kind::Input, std::move(e)}; }
  static TerminalKey kana_lock() { return {Kind::KanaLock, {}}; }
  static TerminalKey refused() { return {Kind::Refused, {}}; }
  static TerminalKey suspend() { return {Kind::Suspend, {}}; }
  bool operator==(const TerminalKey&) const = default;
};

// Whether more bytes may still belong to what has arrived: a lone ESC or an
// unfinished sequence waits while More, and is taken as it stands once the
// short wait for the rest has TimedOut.
enum class InputWait { More, TimedOut };

struct DecodedKeys {
  std::vector<TerminalKey> keys;
  // Bytes used from the front; the rest is an unfinished sequence to be
  // offered again with the bytes that follow it. With TimedOut every byte is
  // used.
  std::size_t used = 0;
};

// A bracketed paste the terminal has begun (ESC [ 200 ~) and not yet ended
// (ESC [ 201 ~), carried from one call to the next: its text so far, UTF-8,
// at most kMaxPasteBytes (the rest is dropped; no input takes as much).
struct PasteState {
  static constexpr std::size_t kMaxPasteBytes = 4096;
  bool inside = false;
  std::string text;
};

// Characters arrive as Shift-JIS InputEvents: ASCII as itself (the yen sign
// and the overline as 0x5C and 0x7E), other UTF-8 through CP932. RETURN and
// LF give 13, ESC 27, the arrows 28-31, Backspace and DEL 8, Ctrl+C STOP,
// Ctrl+Z Suspend, F1-F10 function keys, End and F11 HELP. Other keys and
// controls, and bytes that are no UTF-8, are dropped.
// A bracketed paste arrives whole as one Paste event, its bytes never read
// as keys. While its end has not come, every byte is used and kept in
// `paste`; with TimedOut it ends as it stands.
DecodedKeys decode_terminal_keys(std::string_view bytes, InputWait wait, PasteState& paste);
// The same where a paste must come within `bytes`.
DecodedKeys decode_terminal_keys(std::string_view bytes, InputWait wait);

}  // namespace kartello
