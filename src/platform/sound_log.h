#pragma once
// A record of every beep and buzzer switch of a run, one line each with the
// milliseconds since the run started, so that tests can hear what a real
// backend sounded.

#include <chrono>
#include <fstream>
#include <optional>
#include <string>

namespace kartello {

class SoundLog {
 public:
  // Records into `path` (truncated) when given, else nothing. Throws
  // std::runtime_error when the file cannot be written.
  explicit SoundLog(const std::optional<std::string>& path);
  void beep() { record("beep"); }
  void buzzer(bool on) { record(on ? "buzzer on" : "buzzer off"); }

 private:
  void record(const char* what);
  std::ofstream out_;
  std::chrono::steady_clock::time_point started_ = std::chrono::steady_clock::now();
};

}  // namespace kartello
