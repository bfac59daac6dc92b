#pragma once
// What rows 21 and 22 of a page tell the card screen: the kind of picture
// command and the link target. Plain rules on Shift-JIS text.

#include <optional>
#include <string_view>

#include "shell/app.h"

namespace kartello {

// The kind of the picture command in row 21, from its first five characters:
// "gload", "GLOAD" or "Gload" name one picture, "gfile", "GFILE" or "Gfile" a
// list; any other spelling is no picture command.
PictureKind picture_kind(std::string_view row21);

// True when row 22 begins with "LINK", "link" or "Link".
bool is_link_row(std::string_view row22);

// The target of a link row: the number after its first five characters,
// leading blanks skipped, up to the first character that cannot continue it;
// 0 when no number starts there. nullopt when the row holds nothing after its
// fifth character, so there is no target to show. The number is taken as
// written, a fraction included (it names no page, and following it is
// refused); a number too large for a double is held at the largest one.
std::optional<double> link_target(std::string_view row22);

}  // namespace kartello
