#pragma once
// The program's holds of the deck lock (platform/deck_lock.h): the data
// directory from the data menu down and for a print run, the working
// directory for each write of its settings and registry. A hold another
// program keeps is shown in a message bar, and the caller goes back to the
// main menu.

#include <memory>
#include <string>

#include "platform/deck_lock.h"
#include "shell/app.h"

namespace kartello {

// Takes (or keeps) the lock of the data directory of `DD` in app.deck_lock;
// false, after the message and a key, when another program holds it.
bool hold_data_directory(App& app);

// The lock of the directory that holds the file `dos_name` (a DOS name),
// for the length of one write: nullptr, after the message and a key, when
// another program holds it.
std::unique_ptr<DeckLock> hold_for_write(App& app, const std::string& dos_name, int location);

}  // namespace kartello
