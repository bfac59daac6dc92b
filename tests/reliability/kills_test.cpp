// The program itself killed with SIGKILL during every save path: at random
// moments, and for the page save and the settings save exactly at each of its
// calls on the deck's files, as strace's fault injection kills it. After each
// kill every file holds its old or its new content; then one more start opens
// the deck, and its first save clears the temporary files the killed run
// left.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <random>
#include <sstream>
#include <thread>

#include "reliability/save_paths.h"
#include "support/child_process.h"
#include "support/program.h"

namespace kartello::testing {
namespace {

using std::chrono::microseconds;
using std::chrono::steady_clock;

constexpr int kRandomKillsPerPath = 20;
constexpr auto kRunLimit = std::chrono::seconds(60);

std::vector<std::string> program_with(const SavePath& path, const fs::path& work) {
  std::vector<std::string> argv = {KARTELLO_BINARY};
  for (const std::string& arg : binary_arguments(path, work)) argv.push_back(arg);
  return argv;
}

void sleep_for(microseconds delay) {
  const timespec wanted{static_cast<time_t>(delay.count() / 1000000),
                        static_cast<long>(delay.count() % 1000000) * 1000};
  ::nanosleep(&wanted, nullptr);
}

// A program started in a directory, its output dropped; waited for in steps
// of a tenth of a millisecond, so that a kill lands where it was meant to and
// a short run costs no more than it takes.
class Child {
 public:
  Child(const std::vector<std::string>& argv, const fs::path& dir,
        const std::vector<std::string>& env = {})
      : process_(argv, env, dir, "/dev/null", -1, ChildStderr::Dropped) {}
  void kill() { process_.kill(); }
  // The exit status (128 + the signal for a killed one), or -1 when the
  // program is still running after the run limit; it is killed when the
  // object goes.
  int wait() { return process_.wait_for(kRunLimit, microseconds(100)); }

 private:
  ChildProcess process_;
};

int run_in(const std::vector<std::string>& argv, const fs::path& dir,
           const std::vector<std::string>& env = {}) {
  Child child(argv, dir, env);
  return child.wait();
}

// Runs the trials on a few threads at once; each reports its own failures.
void run_all(const std::vector<std::function<void()>>& trials) {
  std::atomic<std::size_t> next{0};
  const unsigned threads = std::clamp(std::thread::hardware_concurrency(), 1u, 8u);
  std::vector<std::thread> workers;
  for (unsigned t = 0; t < threads; ++t) {
    workers.emplace_back([&] {
      for (std::size_t i; (i = next++) < trials.size();) trials[i]();
    });
  }
  for (std::thread& worker : workers) worker.join();
}

// The deck of `path` before and after a clean run of the program, and how
// long that run took.
struct CleanRun {
  FileContents before;
  FileContents after;
  microseconds took{};
};

CleanRun clean_run(const SavePath& path) {
  TempDir dir;
  lay_out_deck(dir.path(), path);
  CleanRun clean;
  clean.before = files_under(dir.path());
  const auto start = steady_clock::now();
  EXPECT_EQ(run_in(program_with(path, dir.path()), dir.path()), 0) << path.name;
  clean.took = std::chrono::duration_cast<microseconds>(steady_clock::now() - start);
  clean.after = files_under(dir.path());
  for (const std::string& name : path.changes) {
    EXPECT_TRUE(changed(clean.before, clean.after, name)) << path.name << " did not write " << name;
  }
  return clean;
}

// After a kill: every file old or new; then one more start opens the deck
// (the card of the current page) after saving the settings, and leaves the
// card, which saves the page: the saves in the working directory and in the
// data directory sweep the dead run's temporary files.
void expect_whole_and_reopened(const SavePath& path, const CleanRun& clean, const TempDir& dir) {
  const FileContents now = files_under(dir.path());
  EXPECT_EQ(listed(torn_files(now, clean.before, clean.after)), "");
  // Settings of fewer than ten lines (a kill before the reset of damaged
  // ones) are reset first.
  const auto settings = now.find("NOVASYS.DEF");
  const bool damaged = settings == now.end() || line_count(settings->second) < 10;
  std::vector<std::string> argv = {KARTELLO_BINARY, "--headless", "--keys",
                                   std::string(damaged ? "1" : "") + "44{RET}y11{ESC}11"};
  for (const auto& [letter, drive] : path.drives) {
    argv.insert(argv.end(), {"--drive", std::string(1, letter) + "=" + (dir / drive).string()});
  }
  const fs::path shown = dir / "shown.txt";
  argv.insert(argv.end(), {"--dump-text", shown.string()});
  EXPECT_EQ(run_in(argv, dir.path()), 0);
  EXPECT_NE(read_bytes(shown).find("PAGE = 1"), std::string::npos) << read_bytes(shown);
  fs::remove(shown);
  EXPECT_EQ(listed(temp_files_under(dir.path())), "");
}

// One case per save path, so that the cases spread over the test jobs; each
// runs its own kills side by side.
class RandomKills : public ::testing::TestWithParam<const SavePath*> {};

TEST_P(RandomKills, LeaveEachFileOldOrNew) {
  const SavePath& path = *GetParam();
  // Seeded by the path's name, so that each case kills at the same moments
  // from run to run.
  std::seed_seq seed(path.name.begin(), path.name.end());
  std::mt19937 random(seed);
  const CleanRun clean = clean_run(path);
  // After the start-up of the process (the first third, roughly), up to a
  // little beyond the clean run, so that some kills come after the end.
  std::uniform_int_distribution<long> moment(clean.took.count() / 3, clean.took.count() * 11 / 10);
  std::vector<std::function<void()>> trials;
  std::atomic<int> mid_save{0};  // kills that left a temporary file or part of the new files
  for (int trial = 0; trial < kRandomKillsPerPath; ++trial) {
    const microseconds delay(moment(random));
    trials.push_back([&, delay] {
      SCOPED_TRACE(path.name + ", killed after " + std::to_string(delay.count()) + " us");
      TempDir dir;
      lay_out_deck(dir.path(), path);
      {
        Child child(program_with(path, dir.path()), dir.path());
        sleep_for(delay);
        child.kill();
        ASSERT_NE(child.wait(), -1);
      }
      const FileContents now = files_under(dir.path());
      if (!temp_files_under(dir.path()).empty() ||
          (!not_new_files(now, clean.after).empty() && !not_new_files(now, clean.before).empty())) {
        ++mid_save;
      }
      expect_whole_and_reopened(path, clean, dir);
    });
  }
  run_all(trials);
  std::cout << "[ kills    ] " << path.name << ": " << trials.size() << " random kills, "
            << mid_save << " of them in the middle of a save\n";
}

// The window's close is sent in-process; a killed program has no window.
INSTANTIATE_TEST_SUITE_P(EverySavePath, RandomKills,
                         ::testing::ValuesIn(save_path_cases([](const SavePath& path) {
                           return !path.close_at_end;
                         })),
                         save_path_case_name);

// The leak checker of a sanitizer build cannot run under a tracer.
const std::vector<std::string> kTraced = {"ASAN_OPTIONS=detect_leaks=0"};

// The calls of a clean run on the deck's own files, from strace's log: the
// name of each call and its number among the calls of that name.
std::vector<std::pair<std::string, int>> deck_calls(const fs::path& log, const fs::path& deck) {
  std::vector<std::pair<std::string, int>> calls;
  std::map<std::string, int> seen;
  std::ifstream in(log);
  std::string line;
  std::string first_pid;
  const std::string cwd_mark = "AT_FDCWD<" + deck.string() + ">";
  while (std::getline(in, line)) {
    std::istringstream words(line);
    std::string pid;
    words >> pid;
    if (first_pid.empty()) first_pid = pid;
    if (pid != first_pid) continue;
    const std::size_t open = line.find('(');
    const std::size_t start = line.find_first_not_of(' ', pid.size());
    if (open == std::string::npos || start == std::string::npos || start >= open) continue;
    const std::string name = line.substr(start, open - start);
    if (name.find_first_of(" <+-") != std::string::npos) continue;
    const int number = ++seen[name];
    std::string args = line.substr(open);
    for (std::size_t at; (at = args.find(cwd_mark)) != std::string::npos;) {
      args.erase(at, cwd_mark.size());
    }
    if (args.find(deck.string()) != std::string::npos) calls.emplace_back(name, number);
  }
  return calls;
}

// The page save and the settings save, one case each.
class KillsAtEachFileCall : public ::testing::TestWithParam<const SavePath*> {};

TEST_P(KillsAtEachFileCall, LeaveEachFileOldOrNew) {
  if (!have_program("strace") || run_in({"strace", "-qq", "-o", "/dev/null", "true"}, ".") != 0) {
    GTEST_SKIP() << "strace is missing or may not trace here";
  }
  const SavePath& path = *GetParam();
  const CleanRun clean = clean_run(path);
  TempDir traced;
  lay_out_deck(traced.path(), path);
  const fs::path log = fs::path(traced.str() + ".log");
  std::vector<std::string> argv = {"strace", "-f", "-y", "-qq", "-o", log.string()};
  for (const std::string& arg : program_with(path, traced.path())) argv.push_back(arg);
  ASSERT_EQ(run_in(argv, traced.path(), kTraced), 0);
  const auto calls = deck_calls(log, traced.path());
  fs::remove(log);
  ASSERT_GT(calls.size(), 10u) << path.name << ": the log names too few calls on the deck";
  std::vector<std::function<void()>> trials;
  std::atomic<int> killed{0};
  for (const auto& call : calls) {
    trials.push_back([&, name = call.first, number = call.second] {
      SCOPED_TRACE(path.name + ", killed at " + name + " number " + std::to_string(number));
      TempDir dir;
      lay_out_deck(dir.path(), path);
      std::vector<std::string> killing = {
          "strace",
          "-f",
          "-qq",
          "-o",
          "/dev/null",
          "-e",
          "trace=" + name,
          "-e",
          "inject=" + name + ":signal=KILL:when=" + std::to_string(number)};
      for (const std::string& arg : program_with(path, dir.path())) killing.push_back(arg);
      // strace ends as its program did: killed, or (when this run made
      // fewer of those calls than the traced one) at its end.
      const int status = run_in(killing, dir.path(), kTraced);
      EXPECT_TRUE(status == 128 + SIGKILL || status == 0) << status;
      if (status == 128 + SIGKILL) ++killed;
      expect_whole_and_reopened(path, clean, dir);
    });
  }
  run_all(trials);
  // The program makes the same calls each time, all but a stray one.
  EXPECT_GE(killed * 10, static_cast<int>(trials.size()) * 9);
  std::cout << "[ kills    ] " << path.name << ": " << killed << " kills at a file call, of "
            << trials.size() << " calls\n";
}

INSTANTIATE_TEST_SUITE_P(PageAndSettingsSave, KillsAtEachFileCall,
                         ::testing::ValuesIn(save_path_cases([](const SavePath& path) {
                           return path.name == "page save" || path.name == "settings save";
                         })),
                         save_path_case_name);

}  // namespace
}  // namespace kartello::testing
