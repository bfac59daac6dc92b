// The whole search of the real program, run headless on generated decks,
// against ripgrep (rg -F -l) on the same folder in the same run. A search
// that finds nothing reads every card once; the ratio kartello / rg should
// stay at 1.0 or below.
//
// Decks are kept between runs in $KARTELLO_BENCH_DIR (default
// /tmp/kartello-search-bench); the first run writes them (999,999 cards take
// about a minute and 4 GB). Every search creates the deck's missing pages;
// they are removed again after each run so that every run meets them.
// Cold-cache figures are taken when the caches can be dropped (root).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "deck_generator.h"
#include "platform/sjis.h"
#include "timed_run.h"

namespace {

namespace fs = std::filesystem;
using kartello::bench::DeckOptions;
using kartello::bench::run_timed;

// Two words for the search that finds a few pages: both on three pages,
// the first alone on two more (which do not qualify).
constexpr const char* kFirstWord = "NOVA98";
constexpr const char* kSecondWord = "KEMO21";
constexpr const char* kNowhere = "QQQQ";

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

// The empty files the search made for missing pages, removed again.
void remove_created_pages(long cards) {
  const DeckOptions options = deck_options(cards);
  for (long page = 1; page <= cards; ++page) {
    if (kartello::bench::page_is_missing(options, page)) fs::remove(deck(cards) / page_name(page));
  }
}

bool drop_caches() {
  ::sync();
  std::ofstream drop("/proc/sys/vm/drop_caches");
  drop << "3\n";
  drop.flush();
  return static_cast<bool>(drop);
}

enum class Words { Nowhere, TwoOnAFewPages };
enum class Cache { Warm, Cold };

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

std::vector<std::string> rg_command(Words words) {
  if (words == Words::Nowhere) return {"rg", "-F", "-l", kNowhere, "."};
  return {"rg", "-F", "-l", "-e", kFirstWord, "-e", kSecondWord, "."};
}

void BM_WholeSearch(benchmark::State& state, Words words, Cache cache) {
  const long cards = state.range(0);
  const fs::path& dir = deck(cards);
  if (cache == Cache::Cold && !drop_caches()) {
    state.SkipWithError("the caches cannot be dropped here");
    return;
  }
  const std::vector<std::string> kartello = {KARTELLO_BINARY, "--headless", "--keys",
                                             search_script(cards, words)};
  double total_k = 0, total_rg = 0;
  for (auto _ : state) {
    if (cache == Cache::Cold) drop_caches();
    const double k = run_timed(dir, kartello);
    if (cache == Cache::Cold) drop_caches();
    const double rg = run_timed(dir, rg_command(words));
    state.PauseTiming();
    remove_created_pages(cards);
    state.ResumeTiming();
    if (k < 0 || rg < 0) {
      state.SkipWithError("kartello or rg did not run");
      return;
    }
    state.SetIterationTime(k);
    total_k += k;
    total_rg += rg;
  }
  const auto n = static_cast<double>(state.iterations());
  state.counters["kartello_s"] = total_k / n;
  state.counters["rg_s"] = total_rg / n;
  state.counters["ratio"] = total_k / total_rg;
  state.counters["us_per_card"] = total_k / n / static_cast<double>(cards) * 1e6;
}

void warm_up(long cards) {
  // One run of each to fill the caches and to create, and remove, the
  // missing pages once.
  run_timed(deck(cards), {"rg", "-F", "-l", kNowhere, "."});
}

BENCHMARK_CAPTURE(BM_WholeSearch, nowhere_warm, Words::Nowhere, Cache::Warm)
    ->Arg(100000)
    ->Arg(999999)
    ->Setup([](const benchmark::State& s) { warm_up(s.range(0)); })
    ->UseManualTime()
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_WholeSearch, two_words_warm, Words::TwoOnAFewPages, Cache::Warm)
    ->Arg(100000)
    ->Arg(999999)
    ->Setup([](const benchmark::State& s) { warm_up(s.range(0)); })
    ->UseManualTime()
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_WholeSearch, nowhere_cold, Words::Nowhere, Cache::Cold)
    ->Arg(100000)
    ->Arg(999999)
    ->UseManualTime()
    ->Iterations(2)
    ->Unit(benchmark::kMillisecond);

}  // namespace
