#pragma once
// The PC-98 beeper as a sound stream: a square wave near 2 kHz, heard for a
// short beep or while the program holds the buzzer on. The program thread
// schedules switchings; the audio thread renders samples. Thread-safe.

#include <chrono>
#include <cstdint>
#include <deque>
#include <mutex>

namespace kartello {

class Beeper {
 public:
  static constexpr int kToneHz = 2000;
  static constexpr int kBeepMs = 80;
  // The shortest a switched state sounds: the program switches the buzzer
  // many times with no pause between, and each on must still be heard, so a
  // burst of 24 switchings is a short rattle and not a click.
  static constexpr int kMinSwitchMs = 4;

  explicit Beeper(int sample_rate);

  // Sample positions count from the start of the stream. `now` is the
  // position that should sound at this moment; a switching is scheduled
  // there, or later to keep kMinSwitchMs after the previous one.
  void buzzer(bool on, std::int64_t now);
  void beep(std::int64_t now);

  // The position sounding about now, judged from the last render: what a
  // switching made at this moment should use as `now`. The stream leads the
  // speaker by one buffer, so switchings keep their spacing.
  std::int64_t position_now();

  // Renders the next `count` mono samples of the stream.
  void render(std::int16_t* out, int count);

  int sample_rate() const { return rate_; }

 private:
  struct Switch {
    std::int64_t at;
    enum class Kind { BuzzerOn, BuzzerOff, Beep } kind;
  };
  std::int64_t schedule(std::int64_t now);
  void insert(Switch s);

  const int rate_;
  std::mutex mutex_;
  std::deque<Switch> pending_;
  std::int64_t last_switch_ = -1'000'000;  // program side
  // Audio side.
  std::int64_t position_ = 0;
  std::chrono::steady_clock::time_point rendered_at_ = std::chrono::steady_clock::now();
  std::int64_t beep_end_ = 0;
  bool buzzer_on_ = false;
  std::int64_t phase_ = 0;
};

}  // namespace kartello
