/*
 * Asks the kernel about the host: system calls give the system name, CPU time and block counts,
 * while /proc and /sys/fs/cgroup give quotas and the program's own path. A failed query turns into
 * a fallback value, so callers get no error to handle. The core count is worked out on the first
 * call and kept; the other answers are fetched anew each time.
 */
#include "platform/host_info.h"

#include <sched.h>
#include <sys/resource.h>
#include <sys/utsname.h>
#include <time.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <system_error>

namespace kartello {

std::string operating_system() {
  utsname name{};
  if (::uname(&name) != 0) return "unknown system";
  return std::string(name.sysname) + " " + name.release + " " + name.machine;
}

namespace {

// The cores a CPU quota grants: `quota` and `period` in the same unit; 0
// when there is no quota ("max", or a negative one).
int cores_of_quota(const std::string& quota, double period) {
  if (quota == "max" || period <= 0) return 0;
  const double granted = std::strtod(quota.c_str(), nullptr);
  // Text that is no number parses as 0, and the negated test turns away NaN as well as v1's -1.
  if (!(granted > 0)) return 0;
  // Rounded up: a quota of 150000 over a period of 100000 is 1.5 and gives 2 cores.
  return std::max(1, static_cast<int>(std::ceil(granted / period)));
}

// The fewest cores the CPU quotas of the process's control group and those
// above it grant (cgroup v2's cpu.max, or v1's cpu controller); 0 when none
// sets one or none can be read.
int quota_cores() {
  std::ifstream cgroup("/proc/self/cgroup");
  std::string line;
  int fewest = 0;
  const auto take = [&](int cores) {
    // 0 stands for "no quota" on both sides, so it must not enter the minimum.
    if (cores > 0) fewest = fewest == 0 ? cores : std::min(fewest, cores);
  };
  while (std::getline(cgroup, line)) {
    const std::size_t first = line.find(':');
    const std::size_t second = line.find(':', first + 1);
    if (first == std::string::npos || second == std::string::npos) continue;
    const std::string controllers = line.substr(first + 1, second - first - 1);
    std::string path = line.substr(second + 1);
    // A v2 line such as "0::/a/b" has an empty controller list and the path "/a/b".
    const bool v2 = line.rfind("0::", 0) == 0;
    std::string root;
    if (v2) {
      root = "/sys/fs/cgroup";
    } else if (controllers == "cpu" || controllers == "cpu,cpuacct" ||
               controllers == "cpuacct,cpu") {
      root = "/sys/fs/cgroup/" + controllers;
    } else {
      continue;
    }
    // Every level up to the root may set a quota.
    for (;;) {
      const std::string dir = root + (path == "/" ? "" : path);
      if (v2) {
        std::ifstream max(dir + "/cpu.max");
        std::string quota;
        double period = 0;
        if (max >> quota >> period) take(cores_of_quota(quota, period));
      } else {
        std::ifstream quota_file(dir + "/cpu.cfs_quota_us");
        std::ifstream period_file(dir + "/cpu.cfs_period_us");
        std::string quota;
        double period = 0;
        if (quota_file >> quota && period_file >> period) take(cores_of_quota(quota, period));
      }
      if (path.empty() || path == "/") break;
      // "/a/b" becomes "/a", then the empty string, which is turned into "/" so that the root
      // directory is read once before the loop ends.
      path = path.substr(0, path.rfind('/'));
      if (path.empty()) path = "/";
    }
  }
  return fewest;
}

}  // namespace

int usable_cores() {
  // Initialised once, even with several threads calling; later changes to affinity or quota go
  // unnoticed.
  static const int cores = [] {
    cpu_set_t set;
    CPU_ZERO(&set);
    // When the affinity cannot be read, one core is assumed.
    int allowed = sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : 1;
    if (const int quota = quota_cores(); quota > 0) allowed = std::min(allowed, quota);
    return std::max(1, allowed);
  }();
  return cores;
}

ThreadUsage thread_usage() {
  ThreadUsage usage;
  timespec cpu{};
  if (clock_gettime(CLOCK_THREAD_CPUTIME_ID, &cpu) == 0) {
    usage.cpu_s = static_cast<double>(cpu.tv_sec) + static_cast<double>(cpu.tv_nsec) * 1e-9;
  }
  return usage;
}

long process_blocks_read() {
  rusage own{};
  return getrusage(RUSAGE_SELF, &own) == 0 ? own.ru_inblock : 0;
}

std::string program_path() {
  std::error_code error;
  const std::filesystem::path path = std::filesystem::read_symlink("/proc/self/exe", error);
  return error ? std::string() : path.string();
}

std::string readme_path() {
  const std::string program = program_path();
  if (program.empty()) return {};
  std::filesystem::path dir = std::filesystem::path(program).parent_path();
  // An installed program's documents lie apart from it.
  const std::filesystem::path installed = dir / KARTELLO_DOC_FROM_BIN / "README.md";
  // For /src/build/prog this tries /src/build/README.md, then /src/README.md.
  for (int up = 0; up < 2 && !dir.empty(); ++up, dir = dir.parent_path()) {
    std::error_code error;
    const std::filesystem::path readme = dir / "README.md";
    if (std::filesystem::is_regular_file(readme, error)) return readme.string();
  }
  std::error_code error;
  if (std::filesystem::is_regular_file(installed, error)) {
    // Folds any ".." steps out of the path by text alone, without following links.
    return installed.lexically_normal().string();
  }
  return {};
}

}  // namespace kartello
