#include "platform/terminal/terminal_keys.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>

#include "platform/composed_text.h"
#include "platform/sjis.h"
#include "platform/typed_text.h"

namespace kartello {
namespace {

constexpr char kEsc = 0x1B;
// Longest escape sequence taken; a longer run without its final byte is
// dropped instead of waiting for ever.
constexpr std::size_t kMaxSequence = 32;

TerminalKey key_char(char c) {
  return TerminalKey::input(InputEvent::character(std::string(1, c)));
}

// What a parsed sequence means, or nothing for keys the program has no use for.
std::optional<TerminalKey> csi_key(std::string_view params, char final_byte) {
  switch (final_byte) {
    case 'A':
      return key_char(30);
    case 'B':
      return key_char(31);
    case 'C':
      return key_char(28);
    case 'D':
      return key_char(29);
    case 'F':
      return TerminalKey::input(InputEvent::help());
    case 'P':
      return TerminalKey::input(InputEvent::function(1));
    case 'Q':
      return TerminalKey::input(InputEvent::function(2));
    case 'R':
      return TerminalKey::input(InputEvent::function(3));
    case 'S':
      return TerminalKey::input(InputEvent::function(4));
    case '~':
      break;
    default:
      return std::nullopt;
  }
  int number = 0;
  for (char c : params) {
    if (c < '0' || c > '9') break;
    number = number * 10 + (c - '0');
    if (number > 1000) return std::nullopt;
  }
  switch (number) {
    case 4:
    case 8:
      return TerminalKey::input(InputEvent::help());  // End
    case 11:
    case 12:
    case 13:
    case 14:
    case 15:
      return TerminalKey::input(InputEvent::function(number - 10));
    case 17:
    case 18:
    case 19:
    case 20:
    case 21:
      return TerminalKey::input(InputEvent::function(number - 11));
    case 23:
      return TerminalKey::input(InputEvent::help());  // F11
    case 24:
      return TerminalKey::kana_lock();  // F12
    default:
      return std::nullopt;
  }
}

std::optional<TerminalKey> ss3_key(char final_byte) {
  switch (final_byte) {
    case 'M':
      return key_char(13);  // keypad Enter
    case 'F':
      return TerminalKey::input(InputEvent::help());
    case 'H':
      return std::nullopt;
    default:
      return csi_key({}, final_byte);
  }
}

// The result of reading one item at a position.
struct Step {
  enum class Outcome { Key, Nothing, Unfinished } outcome;
  std::size_t length = 0;
  TerminalKey key{};
};

Step unfinished() { return {Step::Outcome::Unfinished, 0, {}}; }
Step nothing(std::size_t length) { return {Step::Outcome::Nothing, length, {}}; }
Step key(std::size_t length, TerminalKey k) { return {Step::Outcome::Key, length, std::move(k)}; }
Step maybe_key(std::size_t length, std::optional<TerminalKey> k) {
  return k ? key(length, std::move(*k)) : nothing(length);
}

bool is_csi_param(char c) { return c >= 0x20 && c <= 0x3F; }
bool is_csi_final(char c) { return c >= 0x40 && c <= 0x7E; }

// `bytes` starts with ESC [.
Step read_csi(std::string_view bytes) {
  if (bytes.size() < 3) return unfinished();
  if (bytes[2] == '[') {  // the Linux console's F1-F5: ESC [ [ A..E
    if (bytes.size() < 4) return unfinished();
    const char c = bytes[3];
    if (c >= 'A' && c <= 'E') return key(4, TerminalKey::input(InputEvent::function(c - 'A' + 1)));
    return nothing(4);
  }
  std::size_t i = 2;
  while (i < bytes.size() && i < kMaxSequence && is_csi_param(bytes[i])) ++i;
  if (i >= kMaxSequence) return nothing(i);
  if (i == bytes.size()) return unfinished();
  if (!is_csi_final(bytes[i])) return nothing(i);  // broken: resume at the stray byte
  return maybe_key(i + 1, csi_key(bytes.substr(2, i - 2), bytes[i]));
}

// `bytes` starts with ESC O.
Step read_ss3(std::string_view bytes) {
  std::size_t i = 2;
  while (i < bytes.size() && i < kMaxSequence && bytes[i] >= '0' && bytes[i] <= '9') ++i;
  if (i >= kMaxSequence) return nothing(i);
  if (i == bytes.size()) return unfinished();
  if (!is_csi_final(bytes[i])) return nothing(i);
  return maybe_key(i + 1, ss3_key(bytes[i]));
}

Step read_escape(std::string_view bytes) {
  if (bytes.size() < 2) return unfinished();
  switch (bytes[1]) {
    case '[':
      return read_csi(bytes);
    case 'O':
      return read_ss3(bytes);
    default:
      // ESC, then what follows as itself: Alt+K cannot be told from ESC
      // typed just before k, and ESC must never be lost.
      return key(1, key_char(27));
  }
}

std::size_t utf8_length(std::uint8_t lead) {
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 0;
}

Step read_utf8(std::string_view bytes) {
  std::size_t length = utf8_length(static_cast<std::uint8_t>(bytes[0]));
  if (length == 0) return nothing(1);
  for (std::size_t i = 1; i < length; ++i) {
    if (i == bytes.size()) return unfinished();
    if ((static_cast<std::uint8_t>(bytes[i]) & 0xC0) != 0x80) return nothing(i);
  }
  // Combining marks that came with the character (か and U+3099 pasted from
  // some systems) are composed with it.
  const std::size_t marks = combining_marks_length(bytes.substr(length));
  const std::string utf8 = marks > 0 ? compose_nfc(bytes.substr(0, length + marks))
                                     : std::string(bytes.substr(0, length));
  length += marks;
  if (utf8 == "\u00A5") return key(length, key_char(0x5C));  // shown as the yen sign
  if (utf8 == "\u203E") return key(length, key_char(0x7E));  // shown as the overline
  const std::optional<std::string> sjis = sjis::from_utf8(utf8);
  if (!sjis || sjis->empty() || sjis->size() > 2) return key(length, TerminalKey::refused());
  return key(length, TerminalKey::input(InputEvent::character(*sjis)));
}

Step read_one(std::string_view bytes) {
  const auto byte = static_cast<std::uint8_t>(bytes[0]);
  if (byte == kEsc) return read_escape(bytes);
  if (byte == 0x03) return key(1, TerminalKey::input(InputEvent::stop()));
  if (byte == 0x1A) return key(1, TerminalKey::suspend());
  if (byte == '\r' || byte == '\n') return key(1, key_char(13));
  if (byte == 0x08 || byte == 0x7F) return key(1, key_char(8));
  if (byte < 0x20) return nothing(1);
  if (byte < 0x80) return key(1, key_char(static_cast<char>(byte)));
  return read_utf8(bytes);
}

constexpr std::string_view kPasteBegin = "\x1b[200~";
constexpr std::string_view kPasteEnd = "\x1b[201~";

void keep_pasted(PasteState& paste, std::string_view bytes) {
  const std::size_t room = PasteState::kMaxPasteBytes - paste.text.size();
  paste.text.append(bytes.substr(0, std::min(room, bytes.size())));
}

TerminalKey end_paste(PasteState& paste) {
  paste.inside = false;
  TerminalKey pasted = TerminalKey::input(pasted_text(paste.text));
  paste.text.clear();
  return pasted;
}

// How many bytes at the end of `bytes` may begin the end marker.
std::size_t end_marker_start(std::string_view bytes) {
  for (std::size_t n = std::min(bytes.size(), kPasteEnd.size() - 1); n > 0; --n) {
    if (kPasteEnd.starts_with(bytes.substr(bytes.size() - n))) return n;
  }
  return 0;
}

// Inside a paste: its text up to the end marker. Returns the bytes used.
std::size_t read_pasted(std::string_view bytes, InputWait wait, PasteState& paste,
                        DecodedKeys& out) {
  const std::size_t end = bytes.find(kPasteEnd);
  if (end != std::string_view::npos) {
    keep_pasted(paste, bytes.substr(0, end));
    out.keys.push_back(end_paste(paste));
    return end + kPasteEnd.size();
  }
  // What may be the start of the end marker waits for the bytes after it.
  const std::size_t text = bytes.size() - end_marker_start(bytes);
  keep_pasted(paste, bytes.substr(0, text));
  if (wait == InputWait::More) return text;
  out.keys.push_back(end_paste(paste));
  return bytes.size();
}

}  // namespace

DecodedKeys decode_terminal_keys(std::string_view bytes, InputWait wait, PasteState& paste) {
  DecodedKeys out;
  std::size_t pos = 0;
  if (paste.inside) pos = read_pasted(bytes, wait, paste, out);
  while (pos < bytes.size() && !paste.inside) {
    if (bytes.substr(pos).starts_with(kPasteBegin)) {
      paste.inside = true;
      pos += kPasteBegin.size();
      pos += read_pasted(bytes.substr(pos), wait, paste, out);
      continue;
    }
    const Step step = read_one(bytes.substr(pos));
    if (step.outcome == Step::Outcome::Unfinished) {
      if (wait == InputWait::More) break;
      // Nothing more came: a lone ESC is the ESC key, and the bytes after it
      // are read as themselves; an unfinished UTF-8 character is dropped.
      if (bytes[pos] == kEsc) {
        out.keys.push_back(key_char(27));
      }
      ++pos;
      continue;
    }
    if (step.outcome == Step::Outcome::Key) out.keys.push_back(step.key);
    pos += step.length;
  }
  out.used = pos;
  return out;
}

DecodedKeys decode_terminal_keys(std::string_view bytes, InputWait wait) {
  PasteState paste;
  return decode_terminal_keys(bytes, wait, paste);
}

}  // namespace kartello
