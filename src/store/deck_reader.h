#pragma once
// A deck read by a tool beside the program (the search, show, list and print
// subcommands): pages found by name from 1 to MPAGE, nothing created or
// changed, and no deck lock taken. For the whole read it holds the reader
// side of the directory's commit gate, so it never sees half of a commit of
// several files, and it waits only while such a commit renames; the journal
// of a commit whose writer was killed is completed first (gate_for_reading).

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/commit_gate.h"
#include "platform/dos_files.h"
#include "store/deck_files.h"
#include "store/item_labels.h"
#include "store/page_format.h"

namespace kartello {

class DeckReader {
 public:
  // The deck of data path prefix `DD` in the drive map of `drives`. Fails
  // (Failure) when its directory is missing or unreachable, when its
  // item-label file cannot be read, and when the journal of a killed commit
  // cannot be completed.
  DeckReader(const DriveMap& drives, std::string DD);

  // The highest page, as the program's load takes it (1 without a valid
  // item-label file).
  long last_page() const { return last_page_; }
  // Caption 1-20 of the deck (index 0 unused), empty where it has none.
  const std::string& caption(int row) const { return captions_[static_cast<std::size_t>(row)]; }
  const DeckFolder& folder() const { return folder_; }
  DosFiles& files() { return files_; }

  // The rows of `page`, read as the card screen reads them; nullopt when
  // the page has no file; `rows_held` tells how many rows (0 to 22) its
  // file holds. Throws DamagedPage.
  std::optional<PageRows> page(long number, int* rows_held = nullptr);
  // The same for the bytes of a page file already read (by the search's
  // read-ahead): the rows, or DamagedPage for a line that is too long.
  PageRows page_from_bytes(long number, std::string_view bytes, int* rows_held = nullptr) const;
  // The memo lines of `page`, empty when it has none. Throws DamagedPage.
  std::vector<std::string> memo(long number);

 private:
  std::optional<std::string> read_file(long number, std::string_view extension,
                                       std::size_t max_bytes);
  DosFiles files_;
  std::string DD_;
  DeckFolder folder_;
  std::unique_ptr<CommitGate> gate_;
  long last_page_ = 1;
  std::array<std::string, kCardRows + 1> captions_{};
};

}  // namespace kartello
