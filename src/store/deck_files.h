#pragma once
// A deck (a data directory) read for the export and the import with the
// whole-file read of the file services, which creates nothing: the open
// would create every missing page it was asked for.

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "platform/dos_files.h"
#include "platform/host_fs.h"
#include "store/page_format.h"

namespace kartello {

// One card of a deck as the export and the import see it.
struct DeckCard {
  long page = 0;
  PageRows rows{};
  // The memo lines and picture names as the program reads them, field by
  // field; nullopt when the page has none.
  std::optional<std::vector<std::string>> memo;
  std::optional<std::vector<std::string>> pictures;
};

// A page file that cannot be read as one: a directory in its place, a line
// longer than the file services take, a file that will not open. The
// message names the page and its file.
struct DamagedPage : std::runtime_error {
  DamagedPage(long page_number, const std::string& message)
      : std::runtime_error(message), page(page_number) {}
  long page;
};

// The bytes of a card's files as they stand; nullopt for a missing one.
struct CardBytes {
  std::optional<std::string> page, memo, list;
};

// The memo window shows up to 17 fields; a picture list holds up to 20.
inline constexpr int kMemoFields = 17;
inline constexpr int kPictureNames = 20;

// Whether any of the 22 rows holds anything (a blank counts).
bool rows_hold_anything(const PageRows& rows);

class DeckDirectory {
 public:
  // How the deck's files are found. A writer that holds the deck lock
  // lists the directory once: nobody renames in it meanwhile. A reader
  // finds each file by its name, through the directory's index, which is
  // listed again whenever others changed the directory's entries.
  enum class Finding { Listed, ByName };
  // The data directory of the path prefix `DD` (as "A:\CARDS\"), resolved
  // through the drive map of `files`. Fails with 53 when it does not exist.
  DeckDirectory(DosFiles& files, std::string DD, HostFs& fs = real_host_fs(),
                Finding finding = Finding::Listed);

  // The bytes of DD + `name`, or nullopt when there is no such file.
  std::optional<std::string> read(std::string_view name) const;
  // The files of `page` as they stand. A file that the program would refuse
  // to read (one of the lines it reads longer than the longest line, or no
  // regular file) fails with the code of that refusal (23, 64, ...).
  CardBytes card_bytes(long page) const;
  // The card of `page`: its rows, memo and picture list; fails as
  // card_bytes does.
  DeckCard card(long page) const;
  static DeckCard card_of(long page, const CardBytes& bytes);
  // The highest page that has a page, memo or list file; 0 for none.
  // Listed only.
  long highest_page_file() const;
  // The name of DD + `name` in the host directory as it was listed: the
  // spelling the directory holds when it holds the file in any case, else
  // the name as given. For a writer that holds the deck lock, so that no
  // other program renames in the directory meanwhile.
  std::string host_name(std::string_view name) const;
  const std::string& DD() const { return DD_; }
  const std::string& host_dir() const { return dir_; }

 private:
  DosFiles* files_;
  // Fails with 23 when one of the first `lines` lines of `bytes` is longer
  // than the file services read.
  void check_lines(const std::string& name, const std::optional<std::string>& bytes,
                   int lines) const;

  // DD's last part, glued to the front of every file name.
  std::string glued(std::string_view name) const;
  // The bytes of DD + `name`, known to be there (nullopt when it went).
  std::optional<std::string> read_held(std::string_view name) const;

  std::string DD_;
  std::string dir_;
  Finding finding_;
  // The directory's names (ASCII letters in upper case), listed once: most
  // pages have no memo or picture list, and a look in this set is cheaper
  // than a look on disk.
  std::string prefix_;
  std::unordered_set<std::string> names_;
  // The spelling of each name the directory holds other than in upper case
  // (the first in byte order when it holds several).
  std::unordered_map<std::string, std::string> spelled_;
};

// Up to `most` fields of a file's bytes by the field rule.
std::vector<std::string> parse_fields(std::string_view bytes, int most);

}  // namespace kartello
