#pragma once
// The environment menu and its dialogs: the data drive, the user name, the
// picture directory, the frame colours and the reset of every setting. A
// confirmed dialog ends in the settings save; a declined one shows the menu
// again.

#include <string>

#include "shell/app.h"

namespace kartello {

Screen KANKYO(App& app);
Screen DRIVE_C(App& app);
Screen NAME_C(App& app);
Screen GLD_SET(App& app);
Screen WAKU_COLOR(App& app);
Screen ALL_C(App& app);

// The Japanese name of display colour 0-7 (Shift-JIS); empty for any other
// number.
std::string colour_name(int colour);

}  // namespace kartello
