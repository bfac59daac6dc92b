#pragma once
// DOS names on the host: a name taken apart into its drive and components,
// each component matched case-insensitively against what a directory holds
// (by asking for its few spellings, or through an index of the directory
// kept while its stamp holds), and the host path confined to the drives.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/host_fs.h"

namespace kartello {

// Drive letter (upper case) -> host directory. Drive A defaults to the
// working directory.
using DriveMap = std::map<char, std::string>;

// The spellings DOS takes for the one name `component`: each ASCII letter
// (outside full-width characters) in either case, in byte order, so the
// first is the one with every letter in upper case. Empty when it has more
// than `most_letters` letters.
std::vector<std::string> case_spellings(std::string_view component, std::size_t most_letters);

// The DOS form of a name: ASCII letters in upper case, full-width
// characters as they stand. Two names are the same to DOS when their forms
// are equal.
std::string dos_form(std::string_view name);

// Where the last component of the DOS name `name` begins: after its drive
// and its last "\" or "/" (the trail byte of a two-byte character is none);
// 0 when it has neither.
std::size_t last_component_start(std::string_view name);

// `dir` and `name` joined by one "/".
std::string join_path(const std::string& dir, std::string_view name);
// The directory that holds `path` ("." for a bare name).
std::string parent_of(const std::string& path);
char upper_ascii(char c);
bool is_drive_letter(char c);

// Throws the failure of the host errno `error`, with `what` and its text.
[[noreturn]] void fail_errno(int error, int location, const std::string& what);

class DosNames {
 public:
  DosNames(DriveMap drives, HostFs& fs);

  const DriveMap& drives() const { return drives_; }
  // The drive letter a DOS name names (A when it names none); a malformed
  // name fails as `resolve` does.
  char drive_of(std::string_view name, int location) const;
  // The host path a DOS name resolves to (existing components matched
  // case-insensitively, missing ones in the case given). A device name or
  // wildcard fails with 56, an unmapped drive with 70, a drive whose
  // directory is gone with 62, a missing directory on the way with 53.
  // With `last` as Last::AsGiven the last component is taken as given,
  // neither matched nor looked up.
  enum class Last { Matched, AsGiven };
  std::string resolve(std::string_view name, int location, Last last = Last::Matched);

  enum class Follow { Everything, AllButLast };
  // Where the host path `path` leads, links followed as `follow` says;
  // fails with 61 when that is outside every drive.
  std::string confined(const std::string& path, Follow follow, int location);

  // A directory's entries by their DOS form (ASCII letters in upper case),
  // each the first of its spellings in byte order.
  struct DirIndex {
    DirStamp stamp;
    bool listed = false;
    // Whether every later change to the directory changes `stamp`: false
    // for a listing taken in the tick of the directory's last change, which
    // is listed again at the next lookup.
    bool settled = false;
    std::unordered_map<std::string, std::string> names;
  };
  // The index of `dir` when it is up to date, before this program changes
  // the directory; nullptr otherwise.
  DirIndex* fresh_index(const std::string& dir);
  // Whether the directory `dir` holds an entry named `component` in any
  // case. Asked through its index, which is listed again whenever the
  // directory's stamp says that its entries changed since the last listing
  // began, or the stamp could stay as it is through a change, so that a
  // name renamed in meanwhile is never missed.
  // One answer for each of `components`, from one look at the stamp.
  std::vector<bool> holds(const std::string& dir, const std::vector<std::string>& components);
  // Keeps `index` (from fresh_index) up to date after this program added or
  // removed the entry `path`.
  void note_entry(DirIndex* index, const std::string& path, bool added);

 private:
  // The spelling of `component` in directory `dir` when one matches it
  // without regard to case, else `component` as given.
  std::string match_in_dir(const std::string& dir, const std::string& component);
  // The same by asking for each spelling of `component` in turn; nullopt
  // when it has too many letters for that, or an entry cannot be looked at.
  std::optional<std::string> probe_spellings(const std::string& dir, const std::string& component);
  // The index of `dir`, listed again when its stamp changed; nullptr when
  // the directory cannot be listed.
  DirIndex* current_index(const std::string& dir);
  // Names with more letters than this are looked up in a listing.
  static constexpr std::size_t kMostProbedLetters = 3;

  DriveMap drives_;
  HostFs& fs_;
  std::map<std::pair<std::uint64_t, std::uint64_t>, DirIndex> indexes_;  // by device and inode
};

}  // namespace kartello
