#pragma once
// The deck lock: one writer per directory at a time.
//
// The lock is the kernel's exclusive flock on the directory itself, taken on
// a descriptor opened with O_CLOEXEC (a printer command started meanwhile
// never inherits it). Locking the directory creates no file, so a deck that
// is read-only, or read by another program, holds nothing it did not hold
// before; a killed process leaves no lock. Who holds it is read from the
// kernel's table of locks (/proc/locks), not from a file.
//
// One process keeps one descriptor per directory, known by its device and
// inode (two names of one directory are one lock, and two descriptors of
// one directory in one process would lock each other out); holds of one
// directory nest. Only programs that take this lock are kept out: another
// editor, or the original program in an emulator, is not.

#include <chrono>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include "platform/commit_gate.h"

namespace kartello {

// The process that holds a lock, as far as the system tells.
struct LockHolder {
  long pid = 0;          // 0 when unknown (another namespace)
  std::string command;   // its command line, blanks between the words
  std::string terminal;  // "/dev/pts/3", or empty
  bool stopped = false;  // stopped by a signal (^Z)
  // "process 1234, stopped, on /dev/pts/3 (kartello --terminal)"
  std::string description() const;
};

// The holder of the flock on the host directory `dir`, when another process
// holds it.
std::optional<LockHolder> deck_lock_holder(const std::string& dir);

class DeckLock {
 public:
  enum class Wait { No, Yes };
  // Takes the lock of the host directory `dir`. Not taken when another
  // process holds it and `wait` is No (see `holder`), or when the directory
  // cannot be opened (see `error`).
  DeckLock(const std::string& dir, Wait wait);
  // Gives the hold back; the last hold of a directory unlocks it.
  ~DeckLock();
  DeckLock(const DeckLock&) = delete;
  DeckLock& operator=(const DeckLock&) = delete;

  bool held() const { return entry_ != nullptr; }
  // Who held it when it was refused.
  const std::optional<LockHolder>& holder() const { return holder_; }
  // The errno of a directory that could not be opened or locked.
  int error() const { return error_; }
  const std::string& dir() const { return dir_; }

  struct Entry;

 private:
  std::string dir_;
  std::shared_ptr<Entry> entry_;
  std::optional<LockHolder> holder_;
  int error_ = 0;
};

// Another process holds the deck: the message names it.
struct DeckBusy : std::runtime_error {
  // Whether the refused command can be given --wait (the writers), or is
  // only to be run again (a reader kept out by a change in progress).
  enum class Advice { GiveWait, TryAgain };
  DeckBusy(const std::string& dir, LockHolder who, Advice advice = Advice::GiveWait);
  LockHolder holder;
};

// Takes the lock of the host directory `dir` for a write that lasts as long
// as the hold, and then completes (or discards) the journal of a commit that
// a killed process left there (multi_file_commit.h). Throws DeckBusy when
// another process holds it and `wait` is No, Failure with `location` when
// the journal cannot be completed. A directory that cannot be opened gives a
// hold that is not held: the write then fails as it would have.
std::unique_ptr<DeckLock> lock_for_writing(const std::string& dir, DeckLock::Wait wait,
                                           int location);

// Holds the reader side of the commit gate of the host directory `dir` for
// a read beside the running program (commit_gate.h), once the deck is
// wholly old or wholly new. The renames of a writer that runs are waited
// for however long they take; a writer stopped in them for `patience` gives
// DeckBusy. A journal with renames in it means that its
// writer is about to rename, or was killed before it removed the journal;
// the read then waits for a live writer to finish, up to `patience`
// (DeckBusy after that), and completes the journal of a dead one as the
// next writer would, taking the deck lock for as long as that lasts.
// Throws Failure with `location` when the journal cannot be completed (a
// read-only disk): what the directory holds is then half of a change.
std::unique_ptr<CommitGate> gate_for_reading(
    const std::string& dir, int location,
    std::chrono::milliseconds patience = std::chrono::seconds(10));

}  // namespace kartello
