#pragma once
// The two function-key label sets of the card screen.

#include "shell/app.h"

namespace kartello {

void set_entry_labels(App& app);
void set_browse_labels(App& app);
// Before the card screen sets a set, only f8 and f10 type, "Y" and "N", so
// that they answer the confirmations and no other key can.
void set_answer_labels(App& app);

}  // namespace kartello
