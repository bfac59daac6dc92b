#pragma once
// A generator of test decks: a data directory of N cards as a user would
// keep them (names, readings, addresses, telephone numbers, dates, notes in
// Shift-JIS, some rows empty, some cards with a picture command or a link),
// with some page numbers left without a file, for the benchmarks and for
// the export and import checks. The same options give the same bytes,
// whatever the number of writer threads.

#include <filesystem>
#include <string>
#include <vector>

namespace kartello::bench {

// Text put into one row of one card, replacing what the generator would
// write there (the card is written even if it would have been missing).
struct Plant {
  long page = 1;
  int row = 1;            // 1-22
  std::string sjis_text;  // Shift-JIS bytes
};

struct DeckOptions {
  long cards = 1000;               // MPAGE; pages 1..cards
  double missing_fraction = 0.02;  // share of pages without a file (never page 1)
  unsigned seed = 1;
  std::vector<Plant> plants;
  // Also write NOVASYS.DEF with the reset settings (data on drive A's root),
  // so that `dir` is a working directory the program starts in.
  bool settings_file = true;
  int threads = 0;  // 0: one per core
};

struct DeckSummary {
  long pages_written = 0;
  long pages_missing = 0;
  unsigned long long bytes = 0;
};

// The rows 1-22 of card `page` as the generator makes it (empty when the
// page is one of the missing ones and nothing is planted in it).
std::vector<std::string> generated_rows(const DeckOptions& options, long page);
// Whether `page` has no file in the deck.
bool page_is_missing(const DeckOptions& options, long page);

// Writes the deck into `dir` (created when missing): the page files, the
// item-label file (MPAGE = cards, PAGE = 1, twenty captions) and, if asked,
// the settings file. Throws std::runtime_error when a file cannot be written.
DeckSummary write_deck(const std::filesystem::path& dir, const DeckOptions& options);

}  // namespace kartello::bench
