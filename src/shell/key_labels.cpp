#include "shell/key_labels.h"

#include <array>

namespace kartello {

namespace {

using LabelSet = std::array<const char*, 10>;

// A label is what its key shows and types; its first character is the card
// screen's command.
constexpr LabelSet kEntryLabels = {"Copy", "Delete",  "Gload", "Jump", "Kensaku",
                                   "\\",   "BubunCp", "Y",     "Memo", "N"};
constexpr LabelSet kBrowseLabels = {"", "", "", "Jump", "Kensaku", "\\", "", "Y", "", "N"};
constexpr LabelSet kAnswerLabels = {"", "", "", "", "", "", "", "Y", "", "N"};

void set_labels(Console& con, const LabelSet& labels) {
  for (int key = 1; key <= 10; ++key) con.set_key_label(key, labels[key - 1]);
}

}  // namespace

void set_entry_labels(App& app) { set_labels(app.con, kEntryLabels); }
void set_browse_labels(App& app) { set_labels(app.con, kBrowseLabels); }
void set_answer_labels(App& app) { set_labels(app.con, kAnswerLabels); }

}  // namespace kartello
