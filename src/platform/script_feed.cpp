#include "platform/script_feed.h"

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
      idle_left_ = event.number - 1;
      return InputEvent::idle();
    }
  }
  if (why == PollFor::Work) return std::nullopt;
  throw ScriptEnded{};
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
