#pragma once
// Key-script input for a backend that shows a real screen: the same events
// and the same end as the headless backend, so that a script drives every
// backend alike.

#include <cstddef>
#include <optional>
#include <vector>

#include "platform/backend.h"

namespace kartello {

// A poll of a waiting screen lasts about 1 ms, an idle count of a pause
// about 0.25 ms: virtual time counts a pause in polls by this ratio.
inline constexpr long kIdleCountsPerPoll = 4;

class ScriptFeed {
 public:
  explicit ScriptFeed(std::vector<InputEvent> script) : script_(std::move(script)) {}

  // The next scripted event; {IDLE n} passes as n Idle events. A discarding
  // poll takes nothing. Throws ScriptEnded when the script is used up, except
  // for a work loop's check, which then finds no key.
  std::optional<InputEvent> next(PollFor why);
  // The next scripted key for a wait: the empty polls still pending go by at
  // once. Throws ScriptEnded when the script is used up.
  InputEvent next_key();
  // After a pause as long as `polls` empty polls: lets up to that many of
  // the script's empty polls pass, then takes the next event only when it is
  // a STOP, HELP or close. Never throws.
  std::optional<InputEvent> after_pause(long polls);
  // True once every event, empty polls included, was delivered.
  bool used_up() const { return next_ >= script_.size() && idle_left_ == 0; }

 private:
  std::vector<InputEvent> script_;
  std::size_t next_ = 0;
  long idle_left_ = 0;
};

}  // namespace kartello
