#pragma once
// The page jump and the links: reaching another page by its number, setting
// or removing the link in row 22, following it and going back. The screens
// themselves are declared with the other card commands (commands.h).

namespace kartello {

// Whether the jump, following a link or going back may show page `number`:
// a whole number from 1 to `MPAGE`. A fraction is refused, never cut, so no
// file is named after it.
bool is_page_to_show(double number, long MPAGE);

}  // namespace kartello
