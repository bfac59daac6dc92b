#pragma once
// Cards brought into a deck from CSV or JSON. The file is read as a stream:
// each card is checked and written as a temporary file as soon as it is
// read, so that memory holds a few cards whatever the file's size. A fault
// anywhere drops the temporary files, so nothing of the deck changes unless
// the whole file is without fault; the item-label file goes last.

#include <array>
#include <cstdint>
#include <functional>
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

// The bytes of the file to import, read in pieces.
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  // Up to `size` bytes into `buffer`; 0 only at the end. Throws ImportError
  // when the source cannot be read.
  virtual std::size_t read(char* buffer, std::size_t size) = 0;
};

// Bytes already in memory (tests, fuzzing), optionally in front of a source
// (the piece read to tell the format).
class PrefixedSource : public ByteSource {
 public:
  explicit PrefixedSource(std::string_view prefix, ByteSource* rest = nullptr)
      : prefix_(prefix), rest_(rest) {}
  std::size_t read(char* buffer, std::size_t size) override;

 private:
  std::string_view prefix_;
  ByteSource* rest_;
};

// The longest line a CSV file may hold: the longest card row (the longest
// line the program reads) with each byte taken as three in UTF-8.
inline constexpr std::size_t kMostCsvLineBytes = 3 * DosFiles::kMaxLineBytes;
// The most a JSON file may hold between two values: the longest card row
// with each byte written as a \u escape.
inline constexpr std::size_t kMostJsonTokenBytes = 6 * DosFiles::kMaxLineBytes + 64;

enum class CsvEncoding { Utf8, ShiftJis };

struct ImportRules {
  bool long_rows = false;     // take rows over 64 bytes whole (up to the 1 MiB of a line)
  bool ignore_pages = false;  // the pages are numbered anew (--append)
  bool captions = false;      // the captions are taken, so checked too
  bool by_position = false;   // CSV columns are rows 1, 2, ... in order, whatever the header
  CsvEncoding encoding = CsvEncoding::Utf8;
  // The deck's captions in Shift-JIS, which a CSV header may name.
  std::vector<std::string> deck_captions;
};

// What a file holds besides its cards, known once it is read.
struct ImportHead {
  std::optional<std::vector<std::string>> captions;  // from the header or "captions"
  std::optional<long> PAGE, MPAGE;                   // from a JSON document
  // The card rows the file names (a CSV header's columns); rows it does not
  // name are empty in every card it holds.
  std::array<bool, kCardRows + 1> rows_named{};
  std::vector<std::string> notes;  // for the user, on standard error
};

// Where a card stands in the file: "line 5" or "/pages/3".
struct CardPlace {
  const char* kind;  // "line " or "/pages/"
  long number;
  std::string text() const { return kind + std::to_string(number); }
};

// Receives each card as it is read (page 0 when the file gives no number).
using CardSink = std::function<void(DeckCard& card, const CardPlace& place)>;

// Read the file `name` (named in messages) from `source`, card by card.
// Throw ImportError at the first fault.
ImportHead parse_import_csv(std::string_view name, ByteSource& source, const ImportRules& rules,
                            const CardSink& sink);
ImportHead parse_import_json(std::string_view name, ByteSource& source, const ImportRules& rules,
                             const CardSink& sink);
// JSON for a name ending in .json, CSV for .csv; otherwise JSON when the
// first thing in `start` (after a byte-order mark and blanks) is "{" or "[".
DeckFormat guess_format(std::string_view name, std::string_view start);

enum class Placement { OwnNumbers, Append, Replace };

struct ImportOptions {
  Placement placement = Placement::OwnNumbers;
  bool captions = false;  // take the captions (and JSON's PAGE) from the file
  bool dry_run = false;   // check and count, write nothing
};

// What an import did, or would do.
struct ImportReport {
  long cards = 0;
  long created = 0;    // pages that held no card
  long replaced = 0;   // pages whose card changes
  long unchanged = 0;  // pages that would be written as they are
  long first_page = 0, last_page = 0;
  bool captions_changed = false;
  // Under Replace: the rows the file does not name, emptied on each page
  // it replaces.
  std::vector<int> emptied_rows;
  std::vector<std::string> notes;
};

// Told the cards done and the bytes read now and then.
using ImportProgress = std::function<void(long cards, std::uint64_t bytes)>;

// Reads the file from `source` and writes its cards into `deck`. Refuses
// (ImportError, nothing written) cards that would overwrite a page holding
// anything unless the placement is Replace, and page numbers beyond 999999.
// Append numbers the cards after the highest page in use: MPAGE, or a file
// of a page above it. A failure of the deck's files throws Failure, with
// the deck unchanged when it comes before the files are put in place.
ImportReport import_deck(const DeckDirectory& deck, std::string_view name, ByteSource& source,
                         DeckFormat format, ImportRules rules, const ImportOptions& options,
                         const ImportProgress& progress = {}, HostFs& host = real_host_fs());

}  // namespace kartello
