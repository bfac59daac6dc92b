#pragma once
// Timing whole programs for the benchmarks that compare Kartello with
// another tool in the same run.

#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>
#include <vector>

namespace kartello::bench {

// Runs `argv` (found on PATH) in `dir` with its output thrown away; the wall
// time in seconds, or -1 when it could not start or did not exit normally.
double run_timed(const std::filesystem::path& dir, std::vector<std::string> argv);

// Times measured in pairs, the two programs taking turns to go first so
// that neither always meets the warmer machine.
class PairedTimes {
 public:
  void add(double ours_s, double theirs_s);
  double ours_median_s() const;
  double theirs_median_s() const;
  // The ratio ours / theirs of each pair: its median and quartiles.
  double ratio_median() const;
  double ratio_quartile_low() const;
  double ratio_quartile_high() const;
  // The value at `share` (0 to 1) of our times, theirs, or the ratios: 0 is
  // the least, 1 the most.
  double ours_at(double share) const;
  double theirs_at(double share) const;
  double ratio_at(double share) const;

 private:
  std::vector<double> ours_, theirs_, ratios_;
};

// Times one pair per iteration of `state`, the two sides taking turns to go
// first; the iteration's time is ours. Each run returns its seconds, or -1
// when it did not run, which skips the benchmark with an error and returns
// false.
template <typename RunOurs, typename RunTheirs>
bool time_in_pairs(benchmark::State& state, RunOurs run_ours, RunTheirs run_theirs,
                   PairedTimes& times) {
  bool ours_first = true;
  for (auto _ : state) {
    double ours = 0, theirs = 0;
    if (ours_first) {
      ours = run_ours();
      theirs = run_theirs();
    } else {
      theirs = run_theirs();
      ours = run_ours();
    }
    ours_first = !ours_first;
    if (ours < 0 || theirs < 0) {
      state.SkipWithError("kartello or rg did not run");
      return false;
    }
    state.SetIterationTime(ours);
    times.add(ours, theirs);
  }
  return true;
}

// The median ratio and its quartiles as the counters ratio, ratio_q1, ratio_q3.
void add_ratio_counters(benchmark::State& state, const PairedTimes& times);

}  // namespace kartello::bench
