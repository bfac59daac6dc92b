/*
 * Finds and reads the page, memo and picture list files of a deck. The constructor resolves DD to
 * a host directory and, in Listed mode, takes the one listing that later lookups answer from; in
 * ByName mode the file services are asked at each lookup. A card passes through card_bytes, which
 * reads its three files and refuses overlong lines, and then card_of, which parses the bytes
 * without touching the disk. Since the listing is never renewed, a Listed object does not see
 * files created after it.
 */
#include "store/deck_files.h"

#include <algorithm>

#include "errors/locations.h"
#include "platform/failure.h"
#include "platform/text_reader.h"

namespace kartello {

namespace {

// No page, memo or list file of a deck comes near this; a larger one is no
// deck file and is refused rather than read into memory.
constexpr std::size_t kMostFileBytes = std::size_t{64} << 20;

// A name as DOS compares it: ASCII letters in upper case, the bytes of a
// two-byte character as they are.
std::string dos_key(std::string_view name) {
  std::string key(name);
  for (std::size_t i = 0; i < key.size(); ++i) {
    const auto byte = static_cast<unsigned char>(key[i]);
    // Skips the second byte of a two-byte character, which may have the value of a letter: in 0x83
    // 0x61 the 0x61 is no "a", and raising it to 0x41 would name another character.
    if (((byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC)) && i + 1 < key.size()) {
      ++i;
    } else if (byte >= 'a' && byte <= 'z') {
      key[i] = static_cast<char>(byte - 'a' + 'A');
    }
  }
  return key;
}

}  // namespace

bool rows_hold_anything(const PageRows& rows) {
  // Row 0 is passed over, as rows count from 1.
  return std::any_of(rows.begin() + 1, rows.end(), [](const std::string& r) { return !r.empty(); });
}

std::vector<std::string> parse_fields(std::string_view bytes, int most) {
  // Bytes past the readable length yield no fields, and an empty file yields an empty list.
  const std::string_view data = bytes.substr(0, readable_length(bytes));
  const LineEnds ends = line_ends_of(data);
  std::vector<std::string> fields;
  for (std::size_t pos = 0; pos < data.size() && static_cast<int>(fields.size()) < most;) {
    fields.push_back(take_field(data, pos, ends));
  }
  return fields;
}

DeckDirectory::DeckDirectory(DosFiles& files, std::string DD, HostFs& fs, Finding finding)
    : files_(&files), DD_(std::move(DD)), finding_(finding) {
  // DD is a plain prefix: "A:\CARDS\" names a directory, "A:\CARDS" glues
  // "CARDS" to the front of every file name in the root.
  const std::string probe = files.host_path(DD_ + "KEMO_DAT.DEF", kDeckName);
  // KEMO_DAT.DEF serves only to get a full path from the drive map; the part before the last slash
  // is the directory.
  dir_ = probe.substr(0, probe.find_last_of('/'));
  // A file directly in the root has its only slash at position 0, which leaves nothing before it.
  if (dir_.empty()) dir_ = "/";
  bool is_dir = false;
  if (const int error = fs.is_dir(dir_, is_dir)) {
    fail(failure_code_for_errno(error), kDeckList, "cannot reach the data directory " + dir_);
  }
  if (!is_dir) fail(code::kFileNotFound, kDeckList, "no data directory " + dir_);
  // "A:\CARDS\" leaves an empty prefix, "A:\CARDS" leaves "CARDS".
  const auto cut = DD_.find_last_of("\\:");
  prefix_ = dos_key(cut == std::string::npos ? DD_ : DD_.substr(cut + 1));
  // names_ and spelled_ stay empty from here on, so highest_page_file would give 0 and host_name
  // the name as given.
  if (finding_ == Finding::ByName) return;
  std::vector<std::string> entries;
  if (const int error = fs.list_dir(dir_, entries)) {
    fail(failure_code_for_errno(error), kDeckList, "cannot list the data directory " + dir_);
  }
  for (std::string& entry : entries) {
    std::string key = dos_key(entry);
    // A repeated key without an entry in spelled_ means that the upper-case name was already seen,
    // and it stays preferred. For "memo.mem", "Memo.mem", "MEMO.MEM" in this order, spelled_ holds
    // the first, then the second (smaller in byte order), then nothing.
    const bool first = names_.insert(key).second;
    // A name goes by its first spelling in byte order, the one in upper
    // case when the directory holds that.
    if (entry == key) {
      spelled_.erase(key);
    } else if (first) {
      spelled_.emplace(std::move(key), std::move(entry));
    } else if (const auto found = spelled_.find(key);
               found != spelled_.end() && entry < found->second) {
      found->second = std::move(entry);
    }
  }
}

std::string DeckDirectory::glued(std::string_view name) const {
  const auto cut = DD_.find_last_of("\\:");
  return (cut == std::string::npos ? DD_ : DD_.substr(cut + 1)) + std::string(name);
}

std::string DeckDirectory::host_name(std::string_view name) const {
  std::string as_given = glued(name);
  const auto found = spelled_.find(dos_key(as_given));
  // No entry means that the name is held in upper case or not at all.
  return found != spelled_.end() ? found->second : as_given;
}

std::optional<std::string> DeckDirectory::read(std::string_view name) const {
  const bool held = finding_ == Finding::ByName ? files_->holds(dir_, {glued(name)})[0]
                                                : names_.count(prefix_ + dos_key(name)) > 0;
  return held ? read_held(name) : std::nullopt;
}

std::optional<std::string> DeckDirectory::read_held(std::string_view name) const {
  const std::string dos_name = DD_ + std::string(name);
  try {
    return files_->read_binary(dos_name, kMostFileBytes, kDeckRead);
  } catch (const Failure& failure) {
    // The file can vanish between the lookup and the read; that counts as missing, while other
    // failures reach the caller.
    if (failure.code() == code::kFileNotFound) return std::nullopt;
    throw;
  }
}

long DeckDirectory::highest_page_file() const {
  long highest = 0;
  for (const std::string& name : names_) {
    // The prefix, eight digits, and one of the page's extensions.
    if (name.size() != prefix_.size() + 12 || name.compare(0, prefix_.size(), prefix_) != 0) {
      continue;
    }
    // The size check above guarantees eight characters and a four-character extension here. With
    // prefix "CARDS", "CARDS00000123.MEM" gives page 123.
    const std::string_view rest = std::string_view(name).substr(prefix_.size());
    const std::string_view ext = rest.substr(8);
    if (ext != ".B98" && ext != ".MEM" && ext != ".GLD") continue;
    long page = 0;
    bool digits = true;
    for (char c : rest.substr(0, 8)) {
      // A wrong character only clears the flag; the number computed from it is then discarded.
      // Eight characters cannot overflow a long.
      if (c < '0' || c > '9') digits = false;
      page = page * 10 + (c - '0');
    }
    if (digits && page >= kFirstPage && page <= kLastPage) highest = std::max(highest, page);
  }
  return highest;
}

CardBytes DeckDirectory::card_bytes(long page) const {
  const std::string base = base_name(static_cast<double>(page), kDeckName);
  CardBytes bytes;
  if (finding_ == Finding::ByName) {
    // The card's three names against one look at the directory's stamp.
    const std::vector<bool> held =
        files_->holds(dir_, {glued(base + ".B98"), glued(base + ".MEM"), glued(base + ".GLD")});
    if (held[0]) bytes.page = read_held(base + ".B98");
    if (held[1]) bytes.memo = read_held(base + ".MEM");
    if (held[2]) bytes.list = read_held(base + ".GLD");
  } else {
    bytes.page = read(base + ".B98");
    bytes.memo = read(base + ".MEM");
    bytes.list = read(base + ".GLD");
  }
  // Checked before any parsing, in the order page, memo, list, so the first bad file names the
  // failure. Missing files pass.
  check_lines(base + ".B98", bytes.page, kPageRows);
  check_lines(base + ".MEM", bytes.memo, kMemoFields);
  check_lines(base + ".GLD", bytes.list, kPictureNames);
  return bytes;
}

void DeckDirectory::check_lines(const std::string& name, const std::optional<std::string>& bytes,
                                int lines) const {
  if (!bytes) return;
  const std::string_view data = std::string_view(*bytes).substr(0, readable_length(*bytes));
  const LineEnds ends = line_ends_of(data);
  std::size_t pos = 0;
  for (int line = 1; line <= lines && pos < data.size(); ++line) {
    const std::size_t start = pos;
    take_line(data, pos, ends);
    // pos has moved past the line end too, so the 2 allows for CR LF. Lines beyond the first
    // `lines` are not measured.
    if (pos - start > DosFiles::kMaxLineBytes + 2) {
      fail(code::kLineTooLong, kDeckRead,
           DD_ + name + ": line " + std::to_string(line) + " is longer than the " +
               std::to_string(DosFiles::kMaxLineBytes >> 20) + " MiB that Kartello reads");
    }
  }
}

DeckCard DeckDirectory::card(long page) const { return card_of(page, card_bytes(page)); }

DeckCard DeckDirectory::card_of(long page, const CardBytes& bytes) {
  DeckCard card;
  card.page = page;
  // Without a page file the rows stay empty, which is not a failure.
  if (bytes.page) card.rows = parse_page(*bytes.page);
  if (bytes.memo) {
    std::vector<std::string> memo = parse_fields(*bytes.memo, kMemoFields);
    // A file without fields is treated like a missing one, so a memo that is present has at least
    // one field.
    if (!memo.empty()) card.memo = std::move(memo);
  }
  if (bytes.list) {
    std::vector<std::string> names = parse_fields(*bytes.list, kPictureNames);
    if (!names.empty()) card.pictures = std::move(names);
  }
  return card;
}

}  // namespace kartello
