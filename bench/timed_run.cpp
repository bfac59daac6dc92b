/*
 * Starts a program, waits for it and measures its wall time, then reduces the times gathered in
 * pairs to medians, quartiles and extremes. Each figure comes from one quantile function that
 * sorts its own copy, so the samples keep their order and more pairs can be added after a reading.
 * Ratios are formed pair by pair, so the median ratio need not equal the ratio of the two medians.
 */
#include "timed_run.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>

extern char** environ;

namespace kartello::bench {

// argv is taken by value because args points into its strings, which must live until the spawn.
double run_timed(const std::filesystem::path& dir, std::vector<std::string> argv) {
  std::vector<char*> args;
  for (std::string& a : argv) args.push_back(a.data());
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Changes directory in the child only; the benchmark's own stays as it was.
  posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  // Taken before the spawn, so creating the process is part of the time.
  const auto start = std::chrono::steady_clock::now();
  pid_t pid = 0;
  if (posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ) != 0) {
    posix_spawn_file_actions_destroy(&actions);
    return -1;
  }
  int status = 0;
  waitpid(pid, &status, 0);
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  posix_spawn_file_actions_destroy(&actions);
  // Any exit code counts as a run, as rg exits with 1 when nothing matches; death by a signal
  // gives -1.
  return WIFEXITED(status) ? seconds : -1;
}

namespace {

// The value at `share` (0 to 1) of the sorted samples, between neighbours.
double quantile(std::vector<double> samples, double share) {
  // Without this, size() - 1 would wrap around.
  if (samples.empty()) return 0;
  std::sort(samples.begin(), samples.end());
  // With 7 samples, share 0.25 gives 1.5, halfway between the second and third; share 1 gives 6,
  // where the clamp on `above` stays within the samples.
  const double at = share * static_cast<double>(samples.size() - 1);
  const auto below = static_cast<std::size_t>(at);
  const std::size_t above = std::min(below + 1, samples.size() - 1);
  return samples[below] + (samples[above] - samples[below]) * (at - static_cast<double>(below));
}

}  // namespace

void PairedTimes::add(double ours_s, double theirs_s) {
  ours_.push_back(ours_s);
  theirs_.push_back(theirs_s);
  ratios_.push_back(ours_s / theirs_s);
}
double PairedTimes::ours_median_s() const { return quantile(ours_, 0.5); }
double PairedTimes::theirs_median_s() const { return quantile(theirs_, 0.5); }
double PairedTimes::ratio_median() const { return quantile(ratios_, 0.5); }
double PairedTimes::ratio_quartile_low() const { return quantile(ratios_, 0.25); }
double PairedTimes::ratio_quartile_high() const { return quantile(ratios_, 0.75); }
double PairedTimes::ours_at(double share) const { return quantile(ours_, share); }
double PairedTimes::theirs_at(double share) const { return quantile(theirs_, share); }
double PairedTimes::ratio_at(double share) const { return quantile(ratios_, share); }

void add_ratio_counters(benchmark::State& state, const PairedTimes& times) {
  state.counters["ratio"] = times.ratio_median();
  state.counters["ratio_q1"] = times.ratio_quartile_low();
  state.counters["ratio_q3"] = times.ratio_quartile_high();
  state.counters["ratio_min"] = times.ratio_at(0);
  state.counters["ratio_max"] = times.ratio_at(1);
}

}  // namespace kartello::bench
