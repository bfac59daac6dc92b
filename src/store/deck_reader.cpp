#include "store/deck_reader.h"

#include "errors/locations.h"
#include "platform/deck_lock.h"
#include "platform/failure.h"
#include "store/deck_files.h"

namespace kartello {

namespace {

constexpr std::size_t kMostLine = DosFiles::kMaxLineBytes;
// Enough bytes for 22 rows that each fit the line limit: a row that does not
// fit still shows as too long within them, and what follows the 22nd row is
// no part of the card.
constexpr std::size_t kMostPageBytes = kPageRows * (kMostLine + 2) + 2;
constexpr std::size_t kMostMemoBytes = std::size_t{1} << 20;

}  // namespace

DeckReader::DeckReader(const DriveMap& drives, std::string DD)
    : files_(drives), DD_(std::move(DD)), folder_(deck_folder(files_, DD_, kDeckName)) {
  const std::string labels = item_label_file_name(DD_);
  std::optional<ItemLabelFile> file;
  // A directory without an item-label file is read as page 1 alone, and
  // gets no lock file of the gate: it may be no deck at all. A journal that
  // cannot be completed fails the read: the deck is then half of a change.
  bool labelled = false;
  try {
    labelled = files_.exists(labels, kDeckName);
  } catch (const Failure&) {
    // Taken as a missing item-label file, as the load takes it.
  }
  if (!labelled) return;
  gate_ = gate_for_reading(folder_.host_dir, kImportCommit);
  // One too short to count is taken as the load takes it: MPAGE 1 and no
  // captions. One that cannot be read fails, as it fails the program's start.
  file = parse_item_label_file(files_.read_binary(labels, kMostLine, kDeckRead));
  if (!file) return;
  last_page_ = file->MPAGE;
  for (std::size_t i = 0; i < file->captions.size() && i < kCardRows; ++i) {
    captions_[i + 1] = file->captions[i];
  }
}

std::optional<std::string> DeckReader::read_file(long number, std::string_view extension,
                                                 std::size_t max_bytes) {
  const std::string name = page_file_name(DD_, static_cast<double>(number), extension, kDeckName);
  try {
    return files_.read_binary(name, max_bytes, kDeckRead);
  } catch (const Failure& failure) {
    if (failure.code() == code::kFileNotFound) return std::nullopt;
    throw DamagedPage(number, "page " + std::to_string(number) + ": cannot read " +
                                  files_.host_path(name, kDeckName) + " (" + failure.what() + ")");
  }
}

std::optional<PageRows> DeckReader::page(long number, int* rows_held) {
  std::optional<std::string> bytes = read_file(number, ".B98", kMostPageBytes);
  if (!bytes) return std::nullopt;
  return page_from_bytes(number, *bytes, rows_held);
}

PageRows DeckReader::page_from_bytes(long number, std::string_view bytes, int* rows_held) const {
  int held = 0;
  PageRows rows = parse_page(bytes, held);
  if (rows_held) *rows_held = held;
  for (int t = 1; t <= kPageRows; ++t) {
    if (rows[t].size() > kMostLine) {
      throw DamagedPage(number, "page " + std::to_string(number) + ": line " + std::to_string(t) +
                                    " of its file is longer than " + std::to_string(kMostLine) +
                                    " bytes");
    }
  }
  return rows;
}

std::vector<std::string> DeckReader::memo(long number) {
  std::optional<std::string> bytes = read_file(number, ".MEM", kMostMemoBytes);
  if (!bytes) return {};
  return parse_fields(*bytes, kMemoFields);
}

}  // namespace kartello
