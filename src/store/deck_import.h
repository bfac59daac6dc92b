#pragma once
// Cards brought into a deck from UTF-8 CSV or JSON: the file is read and
// checked whole first; only a file without fault is written, each page file
// with the atomic replace and the item-label file last.

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dos_files.h"
#include "store/deck_export.h"
#include "store/deck_files.h"

namespace kartello {

// A fault in the file to import, with where it is: the file name and the
// line and column, or the JSON path.
struct ImportError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// What a file to import holds, in Shift-JIS, checked.
struct ImportFile {
  std::optional<std::vector<std::string>> captions;  // from the header or "captions"
  std::optional<long> PAGE, MPAGE;                   // from a JSON document
  std::vector<DeckCard> cards;                       // page 0 when the file gives no number
  std::vector<std::string> where;                    // for each card: "line 5" or "/pages/3"
};

struct ImportRules {
  bool long_rows = false;     // take rows over 64 bytes whole
  bool ignore_pages = false;  // the pages are numbered anew (--append)
  bool captions = false;      // the captions are taken, so checked too
};

// Reads `bytes` of the file `name` (named in messages). Throws ImportError.
ImportFile parse_import_csv(std::string_view name, std::string_view bytes,
                            const ImportRules& rules);
ImportFile parse_import_json(std::string_view name, std::string_view bytes,
                             const ImportRules& rules);
// JSON when the first thing in the file (after a byte-order mark and
// blanks) is "{" or "[", otherwise CSV.
DeckFormat guess_format(std::string_view name, std::string_view bytes);

enum class Placement { OwnNumbers, Append, Replace };

struct ImportOptions {
  Placement placement = Placement::OwnNumbers;
  bool captions = false;  // take the captions (and JSON's PAGE) from the file
};

using ImportProgress = std::function<void(long done, long total)>;

// Writes the cards of `file` into the deck `DD` through `files`. Refuses
// (ImportError, nothing written) cards that would overwrite a page holding
// anything unless the placement is Replace, and numbers beyond 999999.
// Returns the number of cards written.
long import_cards(DosFiles& files, const DeckDirectory& deck, ImportFile file,
                  const ImportOptions& options, const ImportProgress& progress = {});

}  // namespace kartello
