// The whole search against ripgrep (rg -F -l) on the same folder, in the
// same run, in alternating pairs: the search of the screens (the real
// program headless, driven by a key script) and `kartello search -l`, on
// decks of 100,000 and 999,999 cards, warm and cold (caches dropped), on all
// cores and on two (taskset -c 0,1 for both programs, or the cores in
// $KARTELLO_BENCH_TWO_CORES). The screens' search
// is also run with the page files read by plain calls instead of the ring,
// so that the two engines are measured against each other in one run.
//
// Each case is at least 7 pairs; the counters give each side's median, the
// median ratio kartello / rg, its quartiles (ratio_q1, ratio_q3) and range
// (ratio_min, ratio_max), and the range of our own times and of rg's, in
// seconds and in percent about each median.
//
// Decks are kept between runs in $KARTELLO_BENCH_DIR (default
// /tmp/kartello-search-bench); the first run writes them (999,999 cards take
// about a minute and 4 GB). The screens' search creates the deck's missing
// pages; they are removed again after each of its runs, before rg's, so that
// every run meets the same deck. Cold figures need the right to drop the
// caches (root).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "deck_generator.h"
#include "timed_run.h"

namespace {

namespace fs = std::filesystem;
using kartello::bench::DeckOptions;

// Two words for the search that finds a few pages: both on three pages,
// the first alone on two more (which do not qualify).
constexpr const char* kFirstWord = "NOVA98";
constexpr const char* kSecondWord = "KEMO21";
constexpr const char* kNowhere = "QQQQ";
constexpr int kPairs = 7;

fs::path bench_root() {
  const char* dir = std::getenv("KARTELLO_BENCH_DIR");
  return dir ? fs::path(dir) : fs::path("/tmp/kartello-search-bench");
}

std::vector<long> hit_pages(long cards) { return {cards / 4, cards / 2, cards - cards / 10}; }

DeckOptions deck_options(long cards) {
  DeckOptions options;
  options.cards = cards;
  options.missing_fraction = 0.01;
  options.seed = 7;
  for (long page : hit_pages(cards)) {
    options.plants.push_back({page, 4, std::string("memo ") + kFirstWord});
    options.plants.push_back({page, 9, kSecondWord});
  }
  options.plants.push_back({cards / 3, 2, kFirstWord});
  options.plants.push_back({cards / 3 + 1, 2, kFirstWord});
  return options;
}

std::string page_name(long page) {
  std::string d = std::to_string(page);
  return std::string(8 - d.size(), '0') + d + ".B98";
}

// The deck of `cards` cards, written once.
const fs::path& deck(long cards) {
  static std::map<long, fs::path> decks;
  auto found = decks.find(cards);
  if (found != decks.end()) return found->second;
  const fs::path dir = bench_root() / ("deck-" + std::to_string(cards));
  const fs::path stamp = dir / "deck.done";
  if (!fs::exists(stamp)) {
    fs::remove_all(dir);
    std::fprintf(stderr, "writing %ld cards to %s\n", cards, dir.c_str());
    kartello::bench::write_deck(dir, deck_options(cards));
    std::ofstream(stamp) << "seed 7\n";
  }
  return decks.emplace(cards, dir).first->second;
}

// The empty files the screens' search made for missing pages, removed.
void remove_created_pages(long cards) {
  static std::map<long, std::vector<long>> missing;
  auto& pages = missing[cards];
  if (pages.empty()) {
    const DeckOptions options = deck_options(cards);
    for (long page = 1; page <= cards; ++page) {
      if (kartello::bench::page_is_missing(options, page)) pages.push_back(page);
    }
  }
  std::error_code ignored;
  for (long page : pages) fs::remove(deck(cards) / page_name(page), ignored);
}

bool drop_caches() {
  ::sync();
  std::ofstream drop("/proc/sys/vm/drop_caches");
  drop << "3\n";
  drop.flush();
  return static_cast<bool>(drop);
}

enum class Side { Screens, ScreensByCalls, Subcommand };
enum class Words { Nowhere, TwoOnAFewPages };
enum class Cache { Warm, Cold };
enum class Cores { All, Two };

std::string search_script(long cards, Words words) {
  if (words == Words::Nowhere) return std::string("11k0") + kNowhere + "{RET}{RET}";
  // Each page passes one key check; the script waits them out at each hit.
  std::string keys = std::string("11k0") + kFirstWord + "{RET}" + kSecondWord + "{RET}{RET}";
  long at = 0;
  for (long hit : hit_pages(cards)) {
    keys += "{IDLE " + std::to_string(hit - at) + "}{RET}";
    at = hit;
  }
  return keys;
}

std::vector<std::string> kartello_command(Side side, long cards, Words words) {
  switch (side) {
    case Side::Screens:
      return {KARTELLO_BINARY, "--headless", "--keys", search_script(cards, words)};
    case Side::ScreensByCalls:
      return {KARTELLO_BINARY, "--headless", "--scan-reader",
              "calls",         "--keys",     search_script(cards, words)};
    case Side::Subcommand:
      break;
  }
  if (words == Words::Nowhere) return {KARTELLO_BINARY, "search", "-l", kNowhere};
  return {KARTELLO_BINARY, "search", "-l", kFirstWord, kSecondWord};
}

std::vector<std::string> rg_command(Words words) {
  if (words == Words::Nowhere) return {"rg", "-F", "-l", kNowhere, "."};
  return {"rg", "-F", "-l", "-e", kFirstWord, "-e", kSecondWord, "."};
}

// The two cores of the two-core cases: $KARTELLO_BENCH_TWO_CORES (a taskset
// list), 0,1 unless told; any two cores nothing else measures on will do.
std::string two_cores() {
  const char* cores = std::getenv("KARTELLO_BENCH_TWO_CORES");
  return cores && *cores ? cores : "0,1";
}

std::vector<std::string> on_cores(Cores cores, std::vector<std::string> argv) {
  if (cores == Cores::Two) argv.insert(argv.begin(), {"taskset", "-c", two_cores()});
  return argv;
}

void BM_Search(benchmark::State& state, Side side, Words words, Cache cache, Cores cores) {
  const long cards = state.range(0);
  const fs::path& dir = deck(cards);
  if (cache == Cache::Cold && !drop_caches()) {
    state.SkipWithError("the caches cannot be dropped here");
    return;
  }
  if (cache == Cache::Warm) {
    // Once each, to fill the caches (and make and remove the missing pages).
    kartello::bench::run_timed(dir, kartello_command(side, cards, words));
    remove_created_pages(cards);
    kartello::bench::run_timed(dir, rg_command(words));
  }
  const std::vector<std::string> ours = on_cores(cores, kartello_command(side, cards, words));
  const std::vector<std::string> theirs = on_cores(cores, rg_command(words));
  const auto run_ours = [&] {
    if (cache == Cache::Cold) drop_caches();
    const double seconds = kartello::bench::run_timed(dir, ours);
    state.PauseTiming();
    if (side != Side::Subcommand) remove_created_pages(cards);
    state.ResumeTiming();
    return seconds;
  };
  const auto run_theirs = [&] {
    if (cache == Cache::Cold) drop_caches();
    return kartello::bench::run_timed(dir, theirs);
  };

  kartello::bench::PairedTimes times;
  if (!kartello::bench::time_in_pairs(state, run_ours, run_theirs, times)) return;
  state.counters["kartello_s"] = times.ours_median_s();
  state.counters["rg_s"] = times.theirs_median_s();
  kartello::bench::add_ratio_counters(state, times);
  state.counters["us_per_card"] = times.ours_median_s() / static_cast<double>(cards) * 1e6;
  // How far our runs of the one deck spread about their median, and rg's in
  // the same pairs: what the machine's noise alone does to a run.
  state.counters["kartello_min_s"] = times.ours_at(0);
  state.counters["kartello_max_s"] = times.ours_at(1);
  state.counters["rg_min_s"] = times.theirs_at(0);
  state.counters["rg_max_s"] = times.theirs_at(1);
  const auto percent_off = [](double value, double median) { return 100 * (value / median - 1); };
  state.counters["kartello_low_pct"] = percent_off(times.ours_at(0), times.ours_median_s());
  state.counters["kartello_high_pct"] = percent_off(times.ours_at(1), times.ours_median_s());
  state.counters["rg_low_pct"] = percent_off(times.theirs_at(0), times.theirs_median_s());
  state.counters["rg_high_pct"] = percent_off(times.theirs_at(1), times.theirs_median_s());
}

// The pairs of each case: $KARTELLO_BENCH_PAIRS when it asks for more.
int pairs() {
  const char* asked = std::getenv("KARTELLO_BENCH_PAIRS");
  return std::max(kPairs, asked ? std::atoi(asked) : 0);
}

void sizes(benchmark::internal::Benchmark* b) {
  b->Arg(100000)->Arg(999999)->UseManualTime()->Iterations(pairs())->Unit(benchmark::kMillisecond);
}

#define SEARCH_CASE(name, side, words, cache, cores)                                       \
  BENCHMARK_CAPTURE(BM_Search, name, Side::side, Words::words, Cache::cache, Cores::cores) \
      ->Apply(sizes)

SEARCH_CASE(screens_nowhere_warm, Screens, Nowhere, Warm, All);
SEARCH_CASE(screens_by_calls_nowhere_warm, ScreensByCalls, Nowhere, Warm, All);
SEARCH_CASE(screens_two_words_warm, Screens, TwoOnAFewPages, Warm, All);
SEARCH_CASE(screens_nowhere_warm_2_cores, Screens, Nowhere, Warm, Two);
SEARCH_CASE(screens_by_calls_nowhere_warm_2_cores, ScreensByCalls, Nowhere, Warm, Two);
SEARCH_CASE(screens_nowhere_cold, Screens, Nowhere, Cold, All);
SEARCH_CASE(screens_nowhere_cold_2_cores, Screens, Nowhere, Cold, Two);
SEARCH_CASE(subcommand_nowhere_warm, Subcommand, Nowhere, Warm, All);
SEARCH_CASE(subcommand_two_words_warm, Subcommand, TwoOnAFewPages, Warm, All);
SEARCH_CASE(subcommand_nowhere_warm_2_cores, Subcommand, Nowhere, Warm, Two);
SEARCH_CASE(subcommand_nowhere_cold, Subcommand, Nowhere, Cold, All);

}  // namespace
