#pragma once
// The directory registry KEMO_DIR.DEF in the working directory: data
// directories with a description each, one entry a line, the directory and
// the description joined by "@@@". The directory menu leads to the
// selection screen, which makes the chosen directory the data directory,
// and to the registration dialog, which adds an entry.

#include <string>
#include <string_view>

#include "shell/app.h"

namespace kartello {

// Entries the selection screen shows, and so the most the registry takes.
inline constexpr int kRegistryEntries = 21;
// Bytes of a description: the width of the selection screen's column.
inline constexpr std::size_t kDescriptionBytes = 23;

Screen DIR_C(App& app);
Screen CH_DIR(App& app);
Screen IN_DIR(App& app);

struct RegistryEntry {
  std::string directory;
  std::string description;
};
// Splits an entry at its marker: the first "@@@" directly after a "\\",
// where a directory that names a directory ends, else the last "@@@". The
// directory stands before it, the description after it. An entry without
// the marker is all directory.
RegistryEntry split_entry(std::string_view entry);
// Whether the entry of `directory` and `description` reads back from the
// registry as these two.
bool entry_reads_back(std::string_view directory, std::string_view description);

// A KEMO_DIR.TMP left by an interrupted registration: when KEMO_DIR.DEF
// holds every entry of it, it is removed; otherwise the registry is first
// written again from its entries followed by those only KEMO_DIR.DEF has.
// Nothing happens when there is none.
void recover_registry(DosFiles& files);

}  // namespace kartello
