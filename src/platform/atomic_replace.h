#pragma once
// The one writer of a whole file: the new content goes to a temporary file
// in the same directory, is synced, and is renamed over the old one, whose
// directory is synced after. A crash or a full disk leaves the old file or
// the new one, never a torn one.

#include <string>

#include "platform/dos_names.h"
#include "platform/host_fs.h"
#include "platform/temp_sweep.h"

namespace kartello {

class AtomicReplace {
 public:
  AtomicReplace(HostFs& fs, DosNames& names) : fs_(fs), names_(names), sweeper_(fs) {}

  // Replaces the file at `path` by `bytes`; returns 0 or the errno of the
  // failed step, after which the file holds its previous content and no
  // temporary file is left. When only the final directory sync fails,
  // `previous` (if given) is put back.
  int replace(const std::string& path, const std::string& bytes, const std::string* previous);

 private:
  HostFs& fs_;
  DosNames& names_;
  TempSweeper sweeper_;
};

}  // namespace kartello
