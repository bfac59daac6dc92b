#pragma once
// The item-label file KEMO_DAT.DEF of a data directory: the page counters
// MPAGE and PAGE and the 20 captions, one per line.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dos_files.h"

namespace kartello {

inline constexpr int kCaptions = 20;

struct ItemLabelFile {
  long MPAGE = 1;
  long PAGE = 1;
  // The captions the file holds, up to 20 (fewer when it ends first).
  std::vector<std::string> captions;
};

// The name of the file in the data directory `DD`.
std::string item_label_file_name(std::string_view DD);

// Reads the file of `DD` (a missing file is created empty). nullopt when it
// holds fewer than 21 fields: missing, empty or too short to be taken. The
// counters of a damaged file are held to page numbers, MPAGE at least PAGE.
std::optional<ItemLabelFile> read_item_label_file(DosFiles& files, std::string_view DD);

// The counters of the file of `DD` as a load would take them (1 and 1 for
// a missing, empty or short file), read without creating or changing it.
struct PageCounters {
  long MPAGE = 1;
  long PAGE = 1;
};
PageCounters peek_page_counters(DosFiles& files, std::string_view DD, int location);

// The same reading over the bytes of the file, for tools that read a deck
// without the file services (and so create nothing).
std::optional<ItemLabelFile> parse_item_label_file(std::string_view bytes);

// Whether a typed caption reads back from the file as it was typed. Blanks
// alone never do: they are the empty caption that RETURN alone stores as 16
// blanks, written as they are and read back empty.
bool caption_reads_back(std::string_view caption);

// Writes the counters in display form and the 20 captions by the field rule,
// a caption of blanks alone as it is.
void write_item_label_file(DosFiles& files, std::string_view DD, long MPAGE, long PAGE,
                           const std::vector<std::string>& captions);

}  // namespace kartello
