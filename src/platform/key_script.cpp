/*
 * Turns the text of a key script into a list of input events in one pass from left to right. At
 * each position the parser skips a line break or tab, resolves a braced name through the key table
 * and the numbered forms, or measures one UTF-8 sequence and converts it to Shift-JIS. The first
 * thing it can't read throws, so a caller gets the events of the whole script or none.
 */
#include "platform/key_script.h"

#include <cctype>
#include <charconv>
#include <optional>
#include <string>

#include "platform/sjis.h"

namespace kartello {

namespace {

struct NamedKey {
  const char* name;
  InputEvent event;
};

const NamedKey kNamedKeys[] = {
    {"RET", InputEvent::character("\r")},
    {"ESC", InputEvent::character("\x1b")},
    {"RIGHT", InputEvent::character("\x1c")},
    {"LEFT", InputEvent::character("\x1d")},
    {"UP", InputEvent::character("\x1e")},
    {"DOWN", InputEvent::character("\x1f")},
    {"BS", InputEvent::character("\b")},
    {"STOP", InputEvent::stop()},
    {"HELP", InputEvent::help()},
};

// `pos` counts bytes from 0 and is reported from 1, so after a multi-byte character the position
// is larger than the count of characters.
[[noreturn]] void fail(std::size_t pos, const std::string& what) {
  throw KeyScriptError("key script, position " + std::to_string(pos + 1) + ": " + what);
}

// The cast to unsigned char matters: std::toupper is undefined for the negative values a plain
// char can hold.
std::string upper(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

// The whole text has to be digits: "12x" stops before its end, "+5" doesn't parse, and a number
// too large for int sets `error`.
std::optional<int> whole_number(std::string_view text) {
  if (text.empty()) return std::nullopt;
  int value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || value < 0) return std::nullopt;
  return value;
}

// The event of a key name written in braces, or nullopt for an unknown name.
std::optional<InputEvent> named_key(std::string_view name) {
  std::string key = upper(name);
  for (const NamedKey& named : kNamedKeys) {
    if (key == named.name) return named.event;
  }
  if (key.size() >= 2 && key[0] == 'F') {
    std::optional<int> n = whole_number(std::string_view(key).substr(1));
    if (n && *n >= 1 && *n <= 10) return InputEvent::function(*n);
    return std::nullopt;
  }
  // The blank after IDLE is required, further ones are dropped: "idle  12 " gives 12, while
  // "IDLE12" and a bare "IDLE" are unknown.
  if (key.rfind("IDLE", 0) == 0 && key.size() > 4 && key[4] == ' ') {
    std::string_view count = std::string_view(key).substr(4);
    while (!count.empty() && count.front() == ' ') count.remove_prefix(1);
    while (!count.empty() && count.back() == ' ') count.remove_suffix(1);
    std::optional<int> n = whole_number(count);
    if (!n) return std::nullopt;
    InputEvent idle = InputEvent::idle();
    idle.number = *n;
    return idle;
  }
  return std::nullopt;
}

// Bytes of the well-formed UTF-8 sequence at the start of `text`, or 0 when
// there is none: a stray or missing continuation byte, an overlong form, an
// encoded surrogate (U+D800-U+DFFF) or a code point above U+10FFFF.
std::size_t utf8_length(std::string_view text) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char first = byte(0);
  if (first < 0x80) return 1;
  std::size_t length = 0;
  unsigned char low = 0x80, high = 0xBF;  // the allowed range of the second byte
  if (first >= 0xC2 && first <= 0xDF) {
    length = 2;
  } else if (first >= 0xE0 && first <= 0xEF) {
    length = 3;
    // E0 9F BF would spell U+07FF, which fits two bytes, and ED A0 80 the surrogate U+D800;
    // narrowing the second byte refuses both.
    if (first == 0xE0) low = 0xA0;
    if (first == 0xED) high = 0x9F;
  } else if (first >= 0xF0 && first <= 0xF4) {
    length = 4;
    if (first == 0xF0) low = 0x90;
    if (first == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  // The size is tested first, so a sequence cut off by the end of the script is never read past
  // it.
  if (text.size() < length || byte(1) < low || byte(1) > high) return 0;
  for (std::size_t i = 2; i < length; ++i) {
    if (byte(i) < 0x80 || byte(i) > 0xBF) return 0;
  }
  return length;
}

}  // namespace

std::vector<InputEvent> parse_key_script(std::string_view script) {
  std::vector<InputEvent> events;
  std::size_t pos = 0;
  while (pos < script.size()) {
    char c = script[pos];
    if (c == '\n' || c == '\r' || c == '\t') {
      ++pos;
      continue;
    }
    if (c == '{') {
      if (pos + 1 < script.size() && script[pos + 1] == '{') {
        events.push_back(InputEvent::character("{"));
        pos += 2;
        continue;
      }
      std::size_t close = script.find('}', pos + 1);
      std::size_t newline = script.find('\n', pos + 1);
      // Without a newline `newline` is npos, the largest value, so the comparison holds only for a
      // line break inside the braces.
      if (close == std::string_view::npos || newline < close) fail(pos, "unclosed \"{\"");
      std::string_view name = script.substr(pos + 1, close - pos - 1);
      std::optional<InputEvent> key = named_key(name);
      if (!key) fail(pos, "unknown key {" + std::string(name) + "}");
      events.push_back(*key);
      pos = close + 1;
      continue;
    }
    // A "}" outside braces comes through here and types itself.
    std::size_t length = utf8_length(script.substr(pos));
    if (length == 0) fail(pos, "not valid UTF-8");
    std::optional<std::string> sjis = sjis::from_utf8(script.substr(pos, length));
    if (!sjis || sjis->empty() || sjis->size() > 2) {
      fail(pos, "\"" + std::string(script.substr(pos, length)) + "\" has no Shift-JIS form");
    }
    events.push_back(InputEvent::character(std::move(*sjis)));
    pos += length;
  }
  return events;
}

}  // namespace kartello
