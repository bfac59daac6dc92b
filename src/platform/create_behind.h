#pragma once
// Files created behind the caller. A scan over many files, most there and
// some missing, must create each missing one when it gets there, and cannot
// afford to wait for each create: a thread of its own creates them, in the
// order asked. The first failure ends the creating: nothing asked for after
// it is created, and `settle` throws it.

#include <atomic>
#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>

#include "platform/unnamed_file.h"

namespace kartello {

class CreateBehind {
 public:
  // What creates one file, as the file services' open does, from the
  // unnamed file made for it when there is one; it throws its failure.
  using Create = std::function<void(const std::string& name, int location, UnnamedFile& file)>;
  // Starts the thread; throws std::system_error when none can be had.
  explicit CreateBehind(Create create);
  // Finishes what was asked and stops the thread.
  ~CreateBehind();
  CreateBehind(const CreateBehind&) = delete;
  CreateBehind& operator=(const CreateBehind&) = delete;

  // Asks for the file `name`, to be made from `file` when that is open;
  // waits while many are asked for and not yet created. Nothing is asked
  // for after a failure. `tag` is the caller's number for the file (a
  // page), told back by failed_tag when its create fails.
  void add(std::string_view name, int location, UnnamedFile file = {}, long tag = 0);
  // Waits until the files asked for are created.
  void wait() const;
  // Waits, then throws the first failure, which is forgotten.
  void settle();
  // Whether a create failed: settle will throw.
  bool failed() const { return failed_.load(std::memory_order_relaxed); }
  // Waits, then the tag of the file whose create failed, if one did.
  std::optional<long> failed_tag() const;
  // Waits, then forgets a failure (the work it belonged to was abandoned).
  void forget_failure();

 private:
  void run();

  Create create_;
  struct Asked {
    std::string name;
    int location;
    UnnamedFile file;
    long tag;
  };
  // The files to create, in order.
  std::deque<Asked> queue_;
  bool busy_ = false;  // the thread works on a name it took from the queue
  bool stopping_ = false;
  std::exception_ptr failure_;
  long failed_tag_ = 0;
  std::atomic<bool> failed_{false};
  mutable std::mutex mutex_;
  std::condition_variable work_;          // to the thread: a name was queued, or stop
  mutable std::condition_variable done_;  // to the callers: a name was created
  std::thread thread_;                    // last, so that it starts after the rest
};

}  // namespace kartello
