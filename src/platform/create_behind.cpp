/*
 * Runs file creates one at a time on a worker thread fed by a bounded queue. Callers and worker
 * share the queue, the busy flag and the failure under one mutex. `add` drops names while a
 * failure stands, until `settle` or `forget_failure` clears it.
 */
#include "platform/create_behind.h"

namespace kartello {

namespace {

// Names queued at most: a scan far ahead of the creating waits for it, so
// that an ESC or a failure leaves little to finish.
constexpr std::size_t kMostQueued = 1024;

}  // namespace

CreateBehind::CreateBehind(Create create)
    : create_(std::move(create)), thread_([this] { run(); }) {}

CreateBehind::~CreateBehind() {
  {
    const std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  work_.notify_one();
  thread_.join();
}

void CreateBehind::add(std::string_view name, int location, UnnamedFile file, long tag) {
  std::unique_lock lock(mutex_);
  if (failure_) return;
  done_.wait(lock, [&] { return queue_.size() < kMostQueued || failure_; });
  if (failure_) return;
  queue_.push_back({std::string(name), location, std::move(file), tag});
  lock.unlock();
  work_.notify_one();
}

void CreateBehind::run() {
  std::unique_lock lock(mutex_);
  for (;;) {
    work_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
    // Empty here means stopping: names still queued are created first, and the destructor's join
    // waits for them.
    if (queue_.empty()) return;
    Asked asked = std::move(queue_.front());
    queue_.pop_front();
    // Set under the same lock as the pop, so `wait` cannot see an empty queue and an idle thread
    // while this create is pending.
    busy_ = true;
    lock.unlock();
    std::exception_ptr failure;
    try {
      create_(asked.name, asked.location, asked.file);
    } catch (...) {
      failure = std::current_exception();
    }
    asked.file.reset();
    lock.lock();
    busy_ = false;
    if (failure) {
      failure_ = failure;
      failed_tag_ = asked.tag;
      failed_ = true;
      queue_.clear();
    }
    done_.notify_all();
  }
}

void CreateBehind::wait() const {
  std::unique_lock lock(mutex_);
  done_.wait(lock, [&] { return queue_.empty() && !busy_; });
}

std::optional<long> CreateBehind::failed_tag() const {
  wait();
  const std::lock_guard lock(mutex_);
  return failure_ ? std::optional<long>(failed_tag_) : std::nullopt;
}

void CreateBehind::settle() {
  wait();
  std::exception_ptr failure;
  {
    const std::lock_guard lock(mutex_);
    // Taken out under the lock, so a second settle does not throw it again.
    failure = std::exchange(failure_, nullptr);
    failed_ = false;
  }
  if (failure) std::rethrow_exception(failure);
}

void CreateBehind::forget_failure() {
  wait();
  const std::lock_guard lock(mutex_);
  failure_ = nullptr;
  failed_ = false;
}

}  // namespace kartello
