#pragma once
// The headless backend: input from a key script, virtual time, no output but
// the console model itself.

#include <optional>
#include <string>
#include <vector>

#include "platform/backend.h"
#include "platform/script_feed.h"
#include "platform/sound_log.h"

namespace kartello {

class HeadlessBackend : public Backend {
 public:
  // Delivers `script` in order; {IDLE n} events pass as n empty polls. Once it
  // is used up, asking for input throws ScriptEnded. Beeps and buzzer
  // switches go to `sound_log` when one is named.
  explicit HeadlessBackend(std::vector<InputEvent> script,
                           const std::optional<std::string>& sound_log = std::nullopt);
  std::optional<InputEvent> poll_event(PollFor why) override;
  InputEvent wait_event() override;
  void idle_poll() override {}
  void idle_pause(long) override {}
  // A pause lets the script's empty polls of its length pass (one poll to
  // four idle counts), then takes a trap key that stands next.
  std::optional<InputEvent> trap_after_pause(long count) override;
  void present(const Console&) override {}
  void beep() override { sound_log_.beep(); }
  void buzzer(bool on) override { sound_log_.buzzer(on); }
  // True once every event of the script, empty polls included, was delivered.
  bool script_used_up() const { return script_.used_up(); }

 private:
  ScriptFeed script_;
  SoundLog sound_log_;
};

}  // namespace kartello
