#include "platform/headless/headless_backend.h"

#include <utility>

namespace kartello {

HeadlessBackend::HeadlessBackend(std::vector<InputEvent> script,
                                 const std::optional<std::string>& sound_log)
    : script_(std::move(script)), sound_log_(sound_log) {}

// A script's keys are typed after any discarding poll has looked, so that a
// function key's label is dropped but the next scripted key is not.
std::optional<InputEvent> HeadlessBackend::poll_event(PollFor why) { return script_.next(why); }

std::optional<InputEvent> HeadlessBackend::trap_after_pause(long count) {
  return script_.after_pause(count / kIdleCountsPerPoll);
}

// Waiting lets virtual time pass, so the empty polls of an {IDLE n} go by at
// once.
InputEvent HeadlessBackend::wait_event() { return script_.next_key(); }

}  // namespace kartello
