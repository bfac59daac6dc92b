/*
 * Opens the log once and adds a timed line per sound; without a path the stream stays closed and
 * record() returns early.
 */
#include "platform/sound_log.h"

#include <stdexcept>

namespace kartello {

SoundLog::SoundLog(const std::optional<std::string>& path) {
  if (!path) return;
  out_.open(*path, std::ios::binary | std::ios::trunc);
  if (!out_) throw std::runtime_error("cannot write the sound log " + *path);
}

void SoundLog::record(const char* what) {
  if (!out_.is_open()) return;
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                      std::chrono::steady_clock::now() - started_)
                      .count();
  // Flushed line by line, so a killed run keeps its entries.
  out_ << ms << ' ' << what << '\n' << std::flush;
}

}  // namespace kartello
