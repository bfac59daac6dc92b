#pragma once
// The card store's file rules as plain functions: the names of a page's
// files, the rows of a page file, and the few small files read field by
// field. Reading and writing go through the DOS file services; parsing of
// bytes already read (for readers that fetch files themselves, such as the
// search's read-ahead) uses the same rules.

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dos_files.h"

namespace kartello {

inline constexpr long kFirstPage = 1;
inline constexpr long kLastPage = 999999;
// Rows of a page file: 20 card rows, the picture command and the link.
inline constexpr int kPageRows = 22;
inline constexpr int kCardRows = 20;
inline constexpr int kPictureRow = 21;
inline constexpr int kLinkRow = 22;

// Rows 1 to 22 of one page; index 0 is unused.
using PageRows = std::array<std::string, kPageRows + 1>;

// Whether `number` can name a page: a whole number from 1 to 999999.
bool is_page_number(double number);

// The 8-digit base name of a page's files ("00000001" for page 1). A number
// that names no page fails with an internal failure at `location`, so that
// no file is ever named after one.
std::string base_name(double page, int location);
// `DD` directly followed by the base name and `extension` (".B98", ".MEM",
// ".GLD").
std::string page_file_name(std::string_view DD, double page, std::string_view extension,
                           int location);

// Where the files of the deck with the data path prefix `DD` lie, for
// readers that open them in their directory themselves: the host directory,
// and the start that DD puts in front of every file name there ("X" for
// "A:\X", nothing for "A:\CARDS\"). A file's name in that directory is
// page_file_name(name_prefix, ...), the same file page_file_name(DD, ...)
// names through the file services. Fails as opening a file of the deck
// would, when the directory is missing or unreachable.
struct DeckFolder {
  std::string host_dir;
  std::string name_prefix;
};
DeckFolder deck_folder(DosFiles& files, std::string_view DD, int location);
// The start DD puts in front of every file name: what follows its drive and
// its last directory separator.
std::string_view data_name_prefix(std::string_view DD);

// The rows of a page file's bytes: up to 22 lines by the line rule of the
// file services, byte 26 at the end ignored; missing rows are empty and
// lines after the 22nd belong to no row.
PageRows parse_page(std::string_view file_bytes);
// The same, also telling how many rows (0 to 22) the bytes hold.
PageRows parse_page(std::string_view file_bytes, int& rows_held);
// The bytes of a saved page: the 22 rows, each ended by CR LF.
std::string page_bytes(const PageRows& rows);

// The locations of the steps of a read or a write through file 1.
struct ReadSteps {
  int open, read, close;
};
struct WriteSteps {
  int open, write, close;
};

// Opens `name` as file 1 (a missing file is created empty), reads its rows
// and closes it.
PageRows read_page(DosFiles& files, std::string_view name, const ReadSteps& at);
// The same, also telling how many rows (0 to 22) the file holds.
PageRows read_page(DosFiles& files, std::string_view name, const ReadSteps& at, int& rows_held);
// Writes the 22 rows to `name` through file 1; the file is replaced whole.
void write_page(DosFiles& files, std::string_view name, const PageRows& rows, const WriteSteps& at);

// Opens `name` as file 1, reads up to `most` fields (fewer when the file
// ends first) and closes it: memo, picture-list and registry files.
std::vector<std::string> read_fields(DosFiles& files, std::string_view name, int most,
                                     const ReadSteps& at);
// Writes each value on a line of its own, quoted by the field rule
// (field_value), through file 1.
void write_fields(DosFiles& files, std::string_view name, const std::vector<std::string>& values,
                  const WriteSteps& at);

}  // namespace kartello
