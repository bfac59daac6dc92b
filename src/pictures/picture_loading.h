#pragma once
// Full-screen pictures: the single picture of a "gload" command and the
// pictures of a card's list, each made of three plane files (.B1 blue, .R1
// red, .G1 green) found under the picture directory GLD. G_LOAD and G_FILE
// are declared with the other card commands (cards/commands.h).

#include <functional>
#include <string>

#include "shell/app.h"

namespace kartello {

// The most bytes read of a plane file: the plane and one end mark.
inline constexpr std::size_t kPlaneFileReadBytes = Console::kPlaneBytes + 1;

// Shows picture PF of the list read last (GFILE slot PF): palette reset,
// beep, the three planes, then the display-port writes that end a list
// picture. A missing plane file fails with 53; planes loaded before it stay.
void F_LOAD(App& app);

// Runs `read`, which reads the three plane files of one picture in the host
// directory `dir`, so that it sees the planes of one picture import whole,
// never new planes beside old ones: an import's renames are waited for (up
// to a few seconds, then DeckBusy), and one whose writer was killed is
// completed first, failing with `location` where it cannot be.
void read_one_picture(const std::string& dir, int location, const std::function<void()>& read);

// Loads the three plane files of picture `name` (GLD + name + extension)
// into their planes, each after a display-port write of 255. At most the
// plane's 32000 bytes of a file are copied; a shorter file leaves the rest of
// its plane as it was. A picture import that stays stopped between its
// renames fails with 62.
void load_picture_planes(App& app, const std::string& name);

}  // namespace kartello
