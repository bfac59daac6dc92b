/*
 * Plays a fixed script of input events in place of live input. An Idle event with a count stands
 * for that many empty polls, and the ones still owed are kept between calls, so every entry point
 * must settle them before reading on.
 */
#include "platform/script_feed.h"

#include <algorithm>

namespace kartello {

std::optional<InputEvent> ScriptFeed::next(PollFor why) {
  if (why == PollFor::Discard) return std::nullopt;
  if (idle_left_ > 0) {
    --idle_left_;
    return InputEvent::idle();
  }
  while (next_ < script_.size()) {
    InputEvent event = script_[next_++];
    if (event.kind != InputEvent::Kind::Idle) return event;
    if (event.number > 0) {
      // This call delivers the first of the empty polls: a count of 3 returns one now and leaves
      // 2.
      idle_left_ = event.number - 1;
      return InputEvent::idle();
    }
  }
  if (why == PollFor::Work) return std::nullopt;
  throw ScriptEnded{};
}

std::optional<InputEvent> ScriptFeed::after_pause(long polls) {
  while (polls > 0) {
    if (idle_left_ > 0) {
      const long passed = std::min(polls, idle_left_);
      idle_left_ -= passed;
      polls -= passed;
      continue;
    }
    if (next_ >= script_.size() || script_[next_].kind != InputEvent::Kind::Idle) break;
    idle_left_ = script_[next_++].number;
  }
  // Idle polls outlasting the pause hide whatever follows them; an ordinary key stays in the
  // script for the next read.
  if (idle_left_ > 0 || next_ >= script_.size()) return std::nullopt;
  const InputEvent::Kind kind = script_[next_].kind;
  if (kind == InputEvent::Kind::Stop || kind == InputEvent::Kind::Help ||
      kind == InputEvent::Kind::Close) {
    return script_[next_++];
  }
  return std::nullopt;
}

InputEvent ScriptFeed::next_key() {
  idle_left_ = 0;
  while (next_ < script_.size()) {
    InputEvent event = script_[next_++];
    if (event.kind != InputEvent::Kind::Idle) return event;
  }
  throw ScriptEnded{};
}

}  // namespace kartello
