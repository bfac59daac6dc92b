#pragma once
// The picture name in a single-picture command ("gload NAME"), as a plain
// rule on Shift-JIS text.

#include <optional>
#include <string>
#include <string_view>

namespace kartello {

// The name after the command word and the one character that follows it,
// blanks at both ends dropped; then a matching pair of double quotes, single
// quotes, parentheses, brackets or angle brackets around it is removed, or
// else one last character that cannot end a DOS file name (" ' ) ] > . , ;)
// is dropped. A two-byte character is never split. nullopt when no name is
// left.
std::optional<std::string> single_picture_name(std::string_view row21);

}  // namespace kartello
