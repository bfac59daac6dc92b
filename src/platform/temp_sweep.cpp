#include "platform/temp_sweep.h"

#include <system_error>

namespace kartello {

void TempSweeper::sweep_once(const std::string& dir) {
  if (!swept_dirs_.insert(dir).second) return;
  try {
    sweeps_.emplace_back([&fs = fs_, dir] {
      try {
        fs.remove_stale_temps(dir);
      } catch (...) {
        // Out of memory for the listing: the leftovers wait for a later run.
      }
    });
  } catch (const std::system_error&) {
    // No thread to be had: the sweep is done here and now.
    fs_.remove_stale_temps(dir);
  }
}

}  // namespace kartello
