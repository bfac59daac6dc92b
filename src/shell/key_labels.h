#pragma once
// The two function-key label sets of the card screen.

#include "shell/app.h"

namespace kartello {

void set_entry_labels(App& app);
void set_browse_labels(App& app);

}  // namespace kartello
