#include "platform/headless/headless_backend.h"

#include <utility>

namespace kartello {

HeadlessBackend::HeadlessBackend(std::vector<InputEvent> script) : script_(std::move(script)) {}

std::optional<InputEvent> HeadlessBackend::poll_event(PollFor why) {
  // A script's keys are typed after any discarding poll has looked, so that a
  // function key's label is dropped but the next scripted key is not.
  if (why == PollFor::Discard) return std::nullopt;
  if (idle_left_ > 0) {
    --idle_left_;
    return InputEvent::idle();
  }
  while (next_ < script_.size()) {
    InputEvent event = script_[next_++];
    if (event.kind != InputEvent::Kind::Idle) return event;
    // {IDLE n} passes as n empty polls; {IDLE 0} passes none.
    if (event.number > 0) {
      idle_left_ = event.number - 1;
      return InputEvent::idle();
    }
  }
  throw ScriptEnded{};
}

InputEvent HeadlessBackend::wait_event() {
  // Waiting lets virtual time pass, so the empty polls of an {IDLE n} go by
  // at once.
  idle_left_ = 0;
  while (next_ < script_.size()) {
    InputEvent event = script_[next_++];
    if (event.kind != InputEvent::Kind::Idle) return event;
  }
  throw ScriptEnded{};
}

}  // namespace kartello
