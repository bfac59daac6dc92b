#include "platform/window/beeper.h"

#include <algorithm>
#include <chrono>

namespace kartello {
namespace {

constexpr std::int16_t kAmplitude = 6000;
// A backlog longer than this means the program switches faster than it could
// ever be heard; later switchings then sound at once instead of drifting.
constexpr int kMaxBacklogMs = 250;

}  // namespace

Beeper::Beeper(int sample_rate) : rate_(std::max(sample_rate, 8000)) {}

std::int64_t Beeper::schedule(std::int64_t now) {
  const std::int64_t gap = static_cast<std::int64_t>(rate_) * kMinSwitchMs / 1000;
  const std::int64_t backlog = static_cast<std::int64_t>(rate_) * kMaxBacklogMs / 1000;
  std::int64_t at = std::max(now, last_switch_ + gap);
  if (at - now > backlog) at = now + backlog;
  last_switch_ = at;
  return at;
}

void Beeper::insert(Switch s) {
  // Kept in time order; switchings at the same moment keep the order made.
  const auto later = std::upper_bound(pending_.begin(), pending_.end(), s.at,
                                      [](std::int64_t at, const Switch& p) { return at < p.at; });
  pending_.insert(later, s);
}

void Beeper::buzzer(bool on, std::int64_t now) {
  std::lock_guard lock(mutex_);
  insert({schedule(now), on ? Switch::Kind::BuzzerOn : Switch::Kind::BuzzerOff});
}

void Beeper::beep(std::int64_t now) {
  std::lock_guard lock(mutex_);
  insert({now, Switch::Kind::Beep});
}

std::int64_t Beeper::position_now() {
  std::lock_guard lock(mutex_);
  const auto elapsed = std::chrono::steady_clock::now() - rendered_at_;
  return position_ +
         std::chrono::duration_cast<std::chrono::microseconds>(elapsed).count() * rate_ / 1'000'000;
}

void Beeper::render(std::int16_t* out, int count) {
  std::lock_guard lock(mutex_);
  rendered_at_ = std::chrono::steady_clock::now();
  const std::int64_t half_period = std::max<std::int64_t>(1, rate_ / (2 * kToneHz));
  for (int i = 0; i < count; ++i, ++position_) {
    // Switchings scheduled for a moment already played sound now, in order.
    while (!pending_.empty() && pending_.front().at <= position_) {
      const Switch s = pending_.front();
      pending_.pop_front();
      if (s.kind == Switch::Kind::Beep) {
        beep_end_ = position_ + static_cast<std::int64_t>(rate_) * kBeepMs / 1000;
      } else {
        buzzer_on_ = s.kind == Switch::Kind::BuzzerOn;
      }
    }
    if (buzzer_on_ || position_ < beep_end_) {
      out[i] = (phase_ / half_period) % 2 == 0 ? kAmplitude : -kAmplitude;
      ++phase_;
    } else {
      out[i] = 0;
      phase_ = 0;
    }
  }
}

}  // namespace kartello
