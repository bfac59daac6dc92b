#pragma once
// Key scripts: each character types itself (UTF-8 converted to Shift-JIS);
// names in braces are keys: {RET} {ESC} {UP} {DOWN} {LEFT} {RIGHT} {BS}
// {F1}..{F10} {STOP} {HELP} {IDLE n}; "{{" types "{". Line breaks and tabs are
// ignored; a blank types a blank.

#include <stdexcept>
#include <string_view>
#include <vector>

#include "platform/input_event.h"

namespace kartello {

struct KeyScriptError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Throws KeyScriptError naming the position of an unknown key name, an
// unclosed brace or a character without a Shift-JIS form. {IDLE n} becomes
// n Idle events folded into one event whose `number` is n.
std::vector<InputEvent> parse_key_script(std::string_view script);

}  // namespace kartello
