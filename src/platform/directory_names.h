#pragma once
// The names a host directory held when it was listed, for readers that ask
// about many names it mostly does not hold (the search scan over a deck of
// few pages): a name it did not hold costs a lookup here instead of failed
// opens. Names are kept by their DOS form, so a name is held in whatever
// case it was written. The listing stands only while the directory's stamp
// is the one taken before it; a reader checks that before it trusts it.
//
// Safe to use from several threads once listed.

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "platform/host_fs.h"

namespace kartello {

class DirectoryNames {
 public:
  // Lists the directory open as `dir_fd`. Nullptr when it cannot be listed,
  // or when it changed within the file system clock's current tick: a
  // change in the same tick could leave the stamp as it was, so such a
  // listing could be trusted past a change.
  static std::unique_ptr<const DirectoryNames> list(int dir_fd);

  // Whether the directory may hold an entry named `name` in any case:
  // false only when it held none when listed.
  bool may_hold(std::string_view name) const;
  // Whether the directory open as `dir_fd` is unchanged since the listing.
  bool unchanged(int dir_fd) const;
  std::size_t size() const { return hashes_.size(); }

  // The stamp of the directory open as `dir_fd`; false when it cannot be had.
  static bool stamp_of(int dir_fd, DirStamp& stamp);

 private:
  DirStamp stamp_;
  // A hash of each entry's DOS form, sorted: two names that share one only
  // cost an open, and a million entries take 8 MB.
  std::vector<std::uint64_t> hashes_;
};

}  // namespace kartello
