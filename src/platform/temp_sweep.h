#pragma once
// The removal of temporary files that killed runs left behind. A directory
// of a million pages takes a good part of a second to list, so each sweep
// runs on a thread of its own beside the program's work, once per directory
// and run; the sweeps are waited for when the sweeper goes.

#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/host_fs.h"

namespace kartello {

class TempSweeper {
 public:
  explicit TempSweeper(HostFs& fs) : fs_(fs) {}
  TempSweeper(const TempSweeper&) = delete;
  TempSweeper& operator=(const TempSweeper&) = delete;

  // Starts the sweep of `dir` unless it was started before. A failure to
  // sweep is no failure of the caller: the leftovers wait for a later run.
  void sweep_once(const std::string& dir);

 private:
  HostFs& fs_;
  std::set<std::string> swept_dirs_;
  std::vector<std::jthread> sweeps_;  // joined as they go
};

}  // namespace kartello
