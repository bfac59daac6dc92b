#pragma once
// Another process holding a deck, as a second program or an import would.

#include <signal.h>
#include <sys/types.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <optional>

#include "platform/commit_gate.h"
#include "platform/deck_lock.h"

namespace kartello::testing {

// What the child holds: the deck lock alone, as the running program does,
// also the rename side of the commit gate, as an import that renames, or
// only the reader side, as an export reading.
enum class Holding { DeckLock, Renames, Reading };

// A child process that holds `dir` until it is killed or, with `for_how_long`
// given, until that time is up; -1 when it could not take its locks.
inline pid_t hold_in_child(const std::filesystem::path& dir, Holding what = Holding::DeckLock,
                           std::chrono::milliseconds for_how_long = {}) {
  int ready[2];
  if (::pipe(ready) != 0) return -1;
  const pid_t pid = ::fork();
  if (pid == 0) {
    std::optional<DeckLock> lock;
    if (what != Holding::Reading) lock.emplace(dir.string(), DeckLock::Wait::No);
    std::optional<CommitGate> gate;
    if (what != Holding::DeckLock) {
      gate.emplace(dir.string(),
                   what == Holding::Renames ? CommitGate::Side::Renames : CommitGate::Side::Reader);
    }
    const char byte = (!lock || lock->held()) && (!gate || gate->held()) ? 'y' : 'n';
    if (::write(ready[1], &byte, 1) != 1) ::_exit(1);
    if (for_how_long.count() > 0) {
      ::usleep(static_cast<useconds_t>(for_how_long.count() * 1000));
      ::_exit(0);
    }
    for (;;) ::pause();
  }
  char byte = 0;
  ::close(ready[1]);
  const bool taken = ::read(ready[0], &byte, 1) == 1 && byte == 'y';
  ::close(ready[0]);
  return taken ? pid : -1;
}

}  // namespace kartello::testing
