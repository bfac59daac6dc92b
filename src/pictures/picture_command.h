#pragma once
// The picture command of a card (row 21) and its picture list: the dialog
// that replaces the command and, for a list command, the list entry screen
// that types the card's new list of up to twenty picture names.
//
// The dialog itself is GP in cards/commands.h; the names below are the parts
// it is made of, for the loading screens and for tests.

#include <string>
#include <vector>

#include "shell/app.h"

namespace kartello {

// The most pictures a list holds.
inline constexpr int kMostListPictures = 20;

// The name of the current card's picture-list file: DD, the card's base
// name and ".GLD".
std::string picture_list_file(const State& st, int location);

// List entry: shows the old list on the left, types the new one on the right
// and writes it over the old list file once it is whole, then ends with
// save-and-show.
Screen list_entry(App& app);

}  // namespace kartello
