#pragma once
// Waiting on a word that another thread of the process changes, with a time
// limit, which the standard atomic wait has not. A thread that sleeps here
// is woken only by wake_one on the same word (the standard notify does not
// reach it).

#include <atomic>
#include <chrono>
#include <optional>

namespace kartello {

// Sleeps while `word` holds `expected`, until woken or for `limit` at most
// (no limit: until woken); it may also return early.
void sleep_while(std::atomic<int>& word, int expected,
                 std::optional<std::chrono::nanoseconds> limit);
// Changes `word` and wakes one thread sleeping on it.
void change_and_wake_one(std::atomic<int>& word);
// Gives the core to another thread that waits for it, if any.
void give_core_away();

}  // namespace kartello
