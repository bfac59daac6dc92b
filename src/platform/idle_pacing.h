#pragma once
// The pace of empty keyboard polls and pauses on a real screen: an empty
// poll lasts about 1 ms and one count of a pause about 0.25 ms, so that an
// idle screen costs no processor time and 99999 polls last about 100 s.

#include <chrono>

namespace kartello {

class IdlePacing {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr std::chrono::microseconds kPollInterval{1000};
  static constexpr std::chrono::microseconds kPauseCount{250};
  // Waits shorter than this are saved up and slept in one, so that the idle
  // program wakes a few hundred times a second, not a thousand; the rate of
  // polls over time stays the same, and a key waits at most this long.
  static constexpr std::chrono::microseconds kShortestSleep{4000};

  // The moment until which an empty poll made now should wait: 1 ms after
  // the previous empty poll, or now when that has already passed (work done
  // in between counts towards the wait), or now when the wait owed is still
  // shorter than kShortestSleep. Records the poll.
  Clock::time_point next_poll_deadline();

  // The moment a pause of `count` idle counts that starts now ends.
  static Clock::time_point pause_deadline(long count);

 private:
  Clock::time_point previous_{};
};

}  // namespace kartello
