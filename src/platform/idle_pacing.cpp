#include "platform/idle_pacing.h"

#include <algorithm>

namespace kartello {

IdlePacing::Clock::time_point IdlePacing::next_poll_deadline() {
  const Clock::time_point now = Clock::now();
  const Clock::time_point deadline = std::max(now, previous_ + kPollInterval);
  previous_ = deadline;
  return deadline - now < kShortestSleep ? now : deadline;
}

IdlePacing::Clock::time_point IdlePacing::pause_deadline(long count) {
  // Beyond a day a pause is no pause the program means; the cap keeps the
  // arithmetic in range.
  const long capped = std::clamp(count, 0L, 24L * 3600 * 4000);
  return Clock::now() + capped * kPauseCount;
}

}  // namespace kartello
