// Start-up: in the process, to the first poll of the main menu (reading the
// settings and the item labels and drawing the menu with its glyphs); and
// as a script meets it, the whole program started for `--version`, for
// `kartello search` and for the screens' search of a 100-card deck, against
// ripgrep doing the same in the same run, in alternating pairs. The counters give each side's
// median and the median ratio kartello / rg with its quartiles.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "deck_generator.h"
#include "platform/console.h"
#include "platform/dos_files.h"
#include "platform/font.h"
#include "platform/headless/headless_backend.h"
#include "platform/printer.h"
#include "shell/program.h"
#include "timed_run.h"

namespace {

namespace fs = std::filesystem;
using namespace kartello;

void write(const fs::path& file, const std::string& bytes) {
  std::ofstream(file, std::ios::binary) << bytes;
}

void BM_StartupToMainMenu(benchmark::State& state) {
  const fs::path dir = fs::temp_directory_path() / ("kartello-bench-" + std::to_string(getpid()));
  fs::create_directories(dir);
  write(dir / "NOVASYS.DEF",
        "A:\\\r\nA\r\n\\\r\nNone\r\nPage on\r\nYes\r\n 56 \r\n 5 \r\n 4 \r\n\\\r\n");
  std::string labels = " 1 \r\n 1 \r\n";
  for (int i = 0; i < 20; ++i) labels += "Caption " + std::to_string(i) + "\r\n";
  write(dir / "KEMO_DAT.DEF", labels);

  for (auto _ : state) {
    // An empty key script ends the run at the main menu's first poll.
    HeadlessBackend backend({});
    static Font font;  // opened once, as the program opens it
    Console con(backend, font);
    DosFiles files({{'A', dir.string()}});
    Printer printer({PrinterSink::Kind::File, (dir / "PRINTER.PRN").string()});
    benchmark::DoNotOptimize(run_program(con, files, printer));
  }
  fs::remove_all(dir);
}
BENCHMARK(BM_StartupToMainMenu)->Unit(benchmark::kMicrosecond);

// A word on two cards of the deck, and nowhere else.
constexpr const char* kWord = "NOVA98";

// A working directory with 100 generated cards, written once and removed
// at the end of the run.
struct SmallDeck {
  fs::path dir = fs::temp_directory_path() / ("kartello-startup-bench-" + std::to_string(getpid()));
  SmallDeck() {
    bench::DeckOptions options;
    options.cards = 100;
    options.seed = 7;
    options.plants = {{25, 4, kWord}, {75, 9, kWord}};
    bench::write_deck(dir, options);
  }
  ~SmallDeck() { fs::remove_all(dir); }
};
const fs::path& small_deck() {
  static const SmallDeck deck;
  return deck.dir;
}

void run_pairs(benchmark::State& state, const std::vector<std::string>& ours,
               const std::vector<std::string>& theirs) {
  const fs::path& dir = small_deck();
  bench::PairedTimes times;
  const auto run_ours = [&] { return bench::run_timed(dir, ours); };
  const auto run_theirs = [&] { return bench::run_timed(dir, theirs); };
  if (!bench::time_in_pairs(state, run_ours, run_theirs, times)) return;
  state.counters["kartello_ms"] = times.ours_median_s() * 1e3;
  state.counters["rg_ms"] = times.theirs_median_s() * 1e3;
  bench::add_ratio_counters(state, times);
}

void BM_VersionAgainstRg(benchmark::State& state) {
  run_pairs(state, {KARTELLO_BINARY, "--version"}, {"rg", "--version"});
}
BENCHMARK(BM_VersionAgainstRg)->UseManualTime()->Iterations(200)->Unit(benchmark::kMillisecond);

// kartello search as a script runs it: the rows found, as grep prints them.
void BM_SearchAgainstRg(benchmark::State& state) {
  run_pairs(state, {KARTELLO_BINARY, "search", kWord}, {"rg", "-F", kWord, "."});
}
BENCHMARK(BM_SearchAgainstRg)->UseManualTime()->Iterations(200)->Unit(benchmark::kMillisecond);

// The search of the screens run headless: the data menu, K, a whole search
// for one word, RETURN past each card found.
void BM_HeadlessSearchAgainstRg(benchmark::State& state) {
  run_pairs(state,
            {KARTELLO_BINARY, "--headless", "--keys",
             std::string("11k0") + kWord + "{RET}{RET}{RET}{RET}"},
            {"rg", "-F", "-l", kWord, "."});
}
BENCHMARK(BM_HeadlessSearchAgainstRg)
    ->UseManualTime()
    ->Iterations(100)
    ->Unit(benchmark::kMillisecond);

}  // namespace
