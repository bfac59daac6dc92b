/*
 * Puts threads to sleep and wakes them by futex calls on the atomic's own address.
 */
#include "platform/word_wait.h"

#include <linux/futex.h>
#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <ctime>

namespace kartello {

static_assert(sizeof(std::atomic<int>) == sizeof(int) && std::atomic<int>::is_always_lock_free);

void sleep_while(std::atomic<int>& word, int expected,
                 std::optional<std::chrono::nanoseconds> limit) {
  timespec timeout{};
  if (limit) {
    // A negative limit counts as zero; 1500000000 ns becomes 1 s and 500000000 ns.
    const auto ns = limit->count() > 0 ? limit->count() : 0;
    timeout.tv_sec = static_cast<time_t>(ns / 1000000000);
    timeout.tv_nsec = static_cast<long>(ns % 1000000000);
  }
  ::syscall(SYS_futex, reinterpret_cast<int*>(&word), FUTEX_WAIT_PRIVATE, expected,
            limit ? &timeout : nullptr, nullptr, 0);
}

void change_and_wake_one(std::atomic<int>& word) {
  // The change comes before the wake, so a thread just about to sleep sees another value and
  // returns.
  word.fetch_add(1);
  ::syscall(SYS_futex, reinterpret_cast<int*>(&word), FUTEX_WAKE_PRIVATE, 1, nullptr, nullptr, 0);
}

void give_core_away() { ::sched_yield(); }

}  // namespace kartello
