// Export and import of a generated deck against the floor of the same work
// with the page reader (or writer) alone, in the same run:
// - read floor: each page file read whole and parsed into its 22 rows;
// - export: the same pages, their memo and picture-list lookups, the UTF-8
//   conversion and the CSV or JSON text (kept in memory, not written);
// - write floor: each page written with the atomic replace;
// - import: the exported text parsed and checked, then the same writes and
//   the item-label file.
// 100,000 cards by default; `--cards=999999` (a full deck, the most pages
// there are; any number up to it) adds a deck of that size.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "deck_generator.h"
#include "platform/dos_files.h"
#include "platform/failure.h"
#include "store/deck_export.h"
#include "store/deck_import.h"
#include "store/item_labels.h"
#include "store/page_format.h"

namespace {

namespace fs = std::filesystem;
using namespace kartello;

constexpr int kWhere = 1;

const fs::path& scratch_root() {
  // Never destroyed: the remover below runs at exit and needs it.
  static const fs::path* root = new fs::path(fs::temp_directory_path() /
                                             ("kartello-deck-bench-" + std::to_string(::getpid())));
  return *root;
}

struct RemoveScratch {
  ~RemoveScratch() {
    std::error_code ec;
    fs::remove_all(scratch_root(), ec);
  }
} remove_scratch;

// The generated deck of `cards` cards, made once.
const fs::path& deck_of(long cards) {
  static std::map<long, fs::path> decks;
  auto found = decks.find(cards);
  if (found != decks.end()) return found->second;
  const fs::path dir = scratch_root() / ("deck-" + std::to_string(cards));
  bench::DeckOptions options;
  options.cards = cards;
  bench::write_deck(dir, options);
  return decks.emplace(cards, dir).first->second;
}

std::string exported(long cards, DeckFormat format) {
  static std::map<std::pair<long, int>, std::string> texts;
  auto& text = texts[{cards, static_cast<int>(format)}];
  if (text.empty()) {
    DosFiles files({{'A', deck_of(cards).string()}});
    DeckDirectory deck(files, "A:\\");
    const auto labels = parse_item_label_file(*deck.read("KEMO_DAT.DEF"));
    export_deck(deck, labels, ExportOptions{format, false},
                [&](std::string_view piece) { text += piece; });
  }
  return text;
}

void BM_ReadFloor(benchmark::State& state) {
  const long cards = state.range(0);
  const fs::path& dir = deck_of(cards);
  for (auto _ : state) {
    DosFiles files({{'A', dir.string()}});
    long rows = 0;
    for (long page = 1; page <= cards; ++page) {
      const std::string name = page_file_name("A:\\", static_cast<double>(page), ".B98", kWhere);
      try {
        const PageRows parsed = parse_page(files.read_binary(name, 1 << 20, kWhere));
        rows += parsed[1].empty() ? 0 : 1;
      } catch (const Failure&) {  // one of the few missing pages
      }
    }
    benchmark::DoNotOptimize(rows);
  }
  state.SetItemsProcessed(state.iterations() * cards);
}

void export_in(benchmark::State& state, DeckFormat format) {
  const long cards = state.range(0);
  const fs::path& dir = deck_of(cards);
  for (auto _ : state) {
    DosFiles files({{'A', dir.string()}});
    DeckDirectory deck(files, "A:\\");
    const auto labels = parse_item_label_file(*deck.read("KEMO_DAT.DEF"));
    std::size_t bytes = 0;
    export_deck(deck, labels, ExportOptions{format, false},
                [&](std::string_view piece) { bytes += piece.size(); });
    benchmark::DoNotOptimize(bytes);
  }
  state.SetItemsProcessed(state.iterations() * cards);
}
void BM_ExportCsv(benchmark::State& state) { export_in(state, DeckFormat::Csv); }
void BM_ExportJson(benchmark::State& state) { export_in(state, DeckFormat::Json); }

// A fresh, empty deck directory for one iteration.
fs::path fresh_target() {
  static long n = 0;
  const fs::path dir = scratch_root() / ("target-" + std::to_string(++n));
  fs::create_directories(dir);
  return dir;
}

void BM_WriteFloor(benchmark::State& state) {
  const long cards = state.range(0);
  // The rows to write: those the import of the same deck writes.
  const ImportFile file = parse_import_json("deck.json", exported(cards, DeckFormat::Json), {});
  for (auto _ : state) {
    state.PauseTiming();
    const fs::path dir = fresh_target();
    state.ResumeTiming();
    DosFiles files({{'A', dir.string()}});
    for (const DeckCard& card : file.cards) {
      write_page(files, page_file_name("A:\\", static_cast<double>(card.page), ".B98", kWhere),
                 card.rows, {kWhere, kWhere, kWhere});
    }
    state.PauseTiming();
    fs::remove_all(dir);
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * static_cast<long>(file.cards.size()));
}

void import_in(benchmark::State& state, DeckFormat format) {
  const long cards = state.range(0);
  const std::string text = exported(cards, format);
  long written = 0;
  for (auto _ : state) {
    state.PauseTiming();
    const fs::path dir = fresh_target();
    state.ResumeTiming();
    DosFiles files({{'A', dir.string()}});
    DeckDirectory deck(files, "A:\\");
    ImportFile file = format == DeckFormat::Json ? parse_import_json("deck.json", text, {})
                                                 : parse_import_csv("deck.csv", text, {});
    written = import_cards(files, deck, std::move(file), {});
    state.PauseTiming();
    fs::remove_all(dir);
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * written);
}
void BM_ImportCsv(benchmark::State& state) { import_in(state, DeckFormat::Csv); }
void BM_ImportJson(benchmark::State& state) { import_in(state, DeckFormat::Json); }

void register_all(long cards) {
  const auto each = [&](const char* name, void (*fn)(benchmark::State&), bool writes) {
    auto* b = benchmark::RegisterBenchmark(name, fn)->Arg(cards)->Unit(benchmark::kMillisecond);
    if (writes || cards > 100000) b->Iterations(1);
  };
  each("BM_ReadFloor", BM_ReadFloor, false);
  each("BM_ExportCsv", BM_ExportCsv, false);
  each("BM_ExportJson", BM_ExportJson, false);
  each("BM_WriteFloor", BM_WriteFloor, true);
  each("BM_ImportCsv", BM_ImportCsv, true);
  each("BM_ImportJson", BM_ImportJson, true);
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<long> sizes = {100000};
  std::vector<char*> rest;
  for (int i = 0; i < argc; ++i) {
    if (std::strncmp(argv[i], "--cards=", 8) == 0) {
      const long cards = std::stol(argv[i] + 8);
      if (cards < 1 || cards > kLastPage) {
        std::fprintf(stderr, "--cards wants a number of cards from 1 to 999999\n");
        return 1;
      }
      sizes.push_back(cards);
    } else {
      rest.push_back(argv[i]);
    }
  }
  int rest_count = static_cast<int>(rest.size());
  benchmark::Initialize(&rest_count, rest.data());
  if (benchmark::ReportUnrecognizedArguments(rest_count, rest.data())) return 1;
  for (long cards : sizes) register_all(cards);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
