#pragma once
// Timing whole programs for the benchmarks that compare Kartello with
// another tool in the same run.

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

 private:
  std::vector<double> ours_, theirs_, ratios_;
};

}  // namespace kartello::bench
