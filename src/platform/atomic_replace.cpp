#include "platform/atomic_replace.h"

namespace kartello {

int AtomicReplace::replace(const std::string& path, const std::string& bytes,
                           const std::string* previous) {
  const std::string dir = parent_of(path);
  // Temporary files that a killed run left here go, once per directory. A
  // directory of a million pages takes a good part of a second to list, so
  // the sweep runs beside this save and whatever follows it (a search of
  // every page): it removes only files of runs no longer alive, never this
  // run's own. A failure to sweep is no failure of the save.
  sweeper_.sweep_once(dir);
  DosNames::DirIndex* index = names_.fresh_index(dir);
  int fd = -1;
  std::string temp;
  if (const int error = fs_.create_temp(dir, fd, temp)) return error;

  const auto discard = [&](int error, bool still_open) {
    if (still_open) fs_.close_fd(fd);
    fs_.unlink_path(temp);
    return error;
  };
  // The final permissions come before any data, so the content is never
  // readable by more users than the file it replaces allows.
  if (const int error = fs_.keep_mode(path, fd)) return discard(error, true);
  if (const int error = fs_.write_all(fd, bytes)) return discard(error, true);
  if (const int error = fs_.sync(fd)) return discard(error, true);
  // Renamed while still open, so that its lock keeps a sweep away from it
  // up to the rename.
  if (const int error = fs_.rename_path(temp, path)) return discard(error, true);
  const int closed = fs_.close_fd(fd);
  names_.note_entry(index, path, true);
  if (const int error = closed != 0 ? closed : fs_.sync_dir(dir)) {
    // The new content is in place but its entry (or, after a failed close,
    // its data) may not be durable. The caller is told the save failed, so the old content goes
    // back: what the disk holds then matches what the user was told.
    if (previous != nullptr) {
      replace(path, *previous, nullptr);
    }
    return error;
  }
  return 0;
}

}  // namespace kartello
