#pragma once
// The rename lock of a directory: a commit of several files (see
// multi_file_commit.h) holds it exclusively while it renames, and a reader
// holds it shared for the length of its read. So a reader never sees half a
// commit, and never waits for the running program, which holds the deck
// lock, not this one. The lock is a flock on the small file
// `.kartello-commit.lock` in the directory, made by the first commit or
// reader that needs it; on a directory that this process cannot write to,
// the reader holds nothing, as nobody of its kind can commit there.

#include <functional>
#include <string>

namespace kartello {

class CommitGate {
 public:
  enum class Side { Reader, Renames };
  enum class Wait { Yes, No };
  // Waits until the lock of `side` is held on the host directory `dir`
  // (with Wait::No, leaves it unheld while the other side holds it: see
  // `busy()`). A failure to open the lock file leaves it unheld; `error()`
  // tells why.
  CommitGate(const std::string& dir, Side side, Wait wait = Wait::Yes);
  ~CommitGate();
  CommitGate(const CommitGate&) = delete;
  CommitGate& operator=(const CommitGate&) = delete;

  bool held() const { return fd_ >= 0; }
  int error() const { return error_; }
  // Not held because the other side holds the lock (Wait::No).
  bool busy() const;

  static constexpr const char* kLockName = ".kartello-commit.lock";

  // Told once when the renames of a commit have waited a second for a
  // reader (one stalled by its own output, as `export | less` is, holds
  // the reader side for as long as it stalls): the message names the
  // reader. A command-line write sets it to a line on standard error; unset,
  // the renames wait without a word.
  using WaitNotice = std::function<void(const std::string& message)>;
  static void set_wait_notice(WaitNotice notice);

 private:
  int fd_ = -1;
  int error_ = 0;
};

}  // namespace kartello
