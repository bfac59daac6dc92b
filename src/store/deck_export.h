#pragma once
// A deck written out as UTF-8 CSV (RFC 4180, CR LF) or as one JSON document,
// without loss (see deck_text.h for the bytes that are no character).

#include <functional>
#include <string>
#include <string_view>

#include "store/deck_files.h"
#include "store/item_labels.h"

namespace kartello {

enum class DeckFormat { Csv, Json };

struct ExportOptions {
  DeckFormat format = DeckFormat::Csv;
  bool all = false;           // also the pages 1 to MPAGE that hold nothing
  bool shift_jis = false;     // CSV in the deck's own Shift-JIS bytes, not UTF-8
  bool skip_damaged = false;  // leave out a page the program would refuse to read
};

// A page the program refuses to read (DamagedPage) stops the export unless
// it skips them.
// Told each damaged page skipped, with the reason.
using SkippedPage = std::function<void(long page, const std::string& why)>;

// Receives the output in pieces, in order.
using ExportSink = std::function<void(std::string_view)>;
// Told the pages done of the total now and then.
using ExportProgress = std::function<void(long done, long total)>;

// Exports pages 1 to MPAGE of `deck` with the captions and counters of
// `labels` (nullopt for a deck without a valid item-label file: counters 1,
// captions empty). Returns the number of cards written. Throws DamagedPage
// at the first damaged page unless options.skip_damaged, which tells
// `skipped` of each instead.
long export_deck(const DeckDirectory& deck, const std::optional<ItemLabelFile>& labels,
                 const ExportOptions& options, const ExportSink& sink,
                 const ExportProgress& progress = {}, const SkippedPage& skipped = {});

// One CSV field: quoted when it holds a comma, a double quote, CR or LF, or
// starts or ends with a blank (which spreadsheets would trim).
void append_csv_field(std::string& out, std::string_view field);

}  // namespace kartello
