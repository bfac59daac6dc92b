// The import of a generated deck against its export, in the same run, in
// alternating pairs: each pair exports the deck to a file and imports that
// file into a directory on the same file system; the counters give the
// median time of each and the median ratio import / export with its spread
// (lowest and highest ratio of the pairs), and each pair's times are
// printed. The goal is a ratio of at most 2.
//
// Two kinds of import, each with its own pairs:
// - *ImportOverExport: into a fresh, empty directory (a deck moved to a new
//   place). Every pair's directory is kept until the program ends and
//   removed with the rest then, so that no import creates its files just
//   after a pair removed as many: on a file system that holds back
//   recently freed inodes (ext4 without a journal), such a removal slowed
//   the next import's creates, which no user's import meets.
//   `--remove-targets` removes each pair's directory after the pair instead
//   (outside its timing), for a file system without room for them all.
// - *ReplaceOverExport: with --replace over a deck of other cards (the same
//   pages, another seed), made before the pair and outside its timing, so
//   that every card is read, compared and replaced, as when an edited
//   export comes back into its deck.
// The export is timed the same way in both: the deck's pages found by name
// and read, the file written. What the bench writes outside the pairs (the
// decks, a removal) is written out (syncfs) before the next pair begins.
//
// 100,000 cards by default; `--cards=999999` (any number up to it) adds a
// deck of that size; `--pairs=N` sets the pairs of each run (default 5, 3
// above 100,000 cards). The decks and targets go under $KARTELLO_BENCH_DIR
// (default: the system's temporary directory); the file system is printed.
//
// `--peak-json=MB` instead writes a JSON file of about MB megabytes (cards
// with long rows) and imports it with the real program, printing the
// program's peak resident memory.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/statfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "deck_generator.h"
#include "platform/dos_files.h"
#include "platform/output_file.h"
#include "store/deck_export.h"
#include "store/deck_import.h"
#include "store/item_labels.h"
#include "store/page_format.h"

namespace {

namespace fs = std::filesystem;
using namespace kartello;
using Clock = std::chrono::steady_clock;

const fs::path& scratch_root() {
  // Never destroyed: the remover below runs at exit and needs it.
  static const fs::path* root = [] {
    const char* base = std::getenv("KARTELLO_BENCH_DIR");
    const fs::path parent = base != nullptr ? fs::path(base) : fs::temp_directory_path();
    return new fs::path(parent / ("kartello-deck-bench-" + std::to_string(::getpid())));
  }();
  return *root;
}

struct RemoveScratch {
  ~RemoveScratch() {
    std::error_code ec;
    fs::remove_all(scratch_root(), ec);
  }
} remove_scratch;

std::string file_system_of(const fs::path& dir) {
  struct statfs info {};
  if (::statfs(dir.c_str(), &info) != 0) return "unknown";
  switch (static_cast<unsigned long>(info.f_type)) {
    case 0xEF53:
      return "ext4";
    case 0x01021994:
      return "tmpfs";
    case 0x9123683E:
      return "btrfs";
    case 0x58465342:
      return "xfs";
    case 0x794C7630:
      return "overlayfs";
    default:
      return "type 0x" + std::to_string(info.f_type);
  }
}

// Writes out what the bench itself wrote to the file system of `dir`, so
// that no pair's syncs also write the generated decks' blocks.
void settle(const fs::path& dir) {
  const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::syncfs(fd);
  ::close(fd);
}

// The generated deck of `cards` cards, made once.
const fs::path& deck_of(long cards) {
  static std::map<long, fs::path> decks;
  auto found = decks.find(cards);
  if (found != decks.end()) return found->second;
  const fs::path dir = scratch_root() / ("deck-" + std::to_string(cards));
  bench::DeckOptions options;
  options.cards = cards;
  bench::write_deck(dir, options);
  settle(dir);
  return decks.emplace(cards, dir).first->second;
}

// The pairs' targets, kept until the program ends.
const fs::path& targets_root() {
  static const fs::path root = scratch_root() / "targets";
  return root;
}

fs::path fresh_target() {
  static long n = 0;
  const fs::path dir = targets_root() / ("target-" + std::to_string(++n));
  fs::create_directories(dir);
  return dir;
}

// A deck of `cards` other cards (another seed) to import over.
fs::path other_deck(long cards) {
  const fs::path dir = fresh_target();
  bench::DeckOptions options;
  options.cards = cards;
  options.seed = 2;
  options.settings_file = false;
  bench::write_deck(dir, options);
  settle(dir);
  return dir;
}

int pairs_asked = 0;          // --pairs; 0: the default
bool remove_targets = false;  // --remove-targets

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// One export of the deck in `dir` to the file `out`.
void export_once(const fs::path& dir, const fs::path& out, DeckFormat format) {
  DosFiles files({{'A', dir.string()}});
  DeckDirectory deck(files, "A:\\", real_host_fs(), DeckDirectory::Finding::ByName);
  const auto labels = parse_item_label_file(*deck.read("KEMO_DAT.DEF"));
  OutputSink sink(out.string());
  ExportOptions options;
  options.format = format;
  export_deck(deck, labels, options, [&](std::string_view piece) { sink.write(piece); });
  sink.finish();
}

// One import of the file `in` into the deck `dir`: its own page numbers
// into an empty deck, or over the cards of a full one.
long import_once(const fs::path& in, const fs::path& dir, DeckFormat format, Placement placement) {
  std::ifstream file(in, std::ios::binary);
  struct StreamSource : ByteSource {
    std::ifstream& stream;
    explicit StreamSource(std::ifstream& s) : stream(s) {}
    std::size_t read(char* buffer, std::size_t size) override {
      stream.read(buffer, static_cast<std::streamsize>(size));
      return static_cast<std::size_t>(stream.gcount());
    }
  } source(file);
  DosFiles files({{'A', dir.string()}});
  DeckDirectory deck(files, "A:\\");
  // The captions come with the deck, as when a deck moves to a new place.
  ImportOptions options;
  options.captions = true;
  options.placement = placement;
  return import_deck(deck, in.string(), source, format, {}, options).cards;
}

void export_then_import(benchmark::State& state, DeckFormat format, Placement placement) {
  const long cards = state.range(0);
  const fs::path& dir = deck_of(cards);
  const fs::path out = scratch_root() / (format == DeckFormat::Json ? "deck.json" : "deck.csv");
  std::vector<double> exports, imports, ratios;
  for (auto _ : state) {
    state.PauseTiming();
    const fs::path target = placement == Placement::Replace ? other_deck(cards) : fresh_target();
    state.ResumeTiming();
    Clock::time_point start = Clock::now();
    export_once(dir, out, format);
    exports.push_back(seconds_since(start));
    start = Clock::now();
    benchmark::DoNotOptimize(import_once(out, target, format, placement));
    imports.push_back(seconds_since(start));
    ratios.push_back(imports.back() / exports.back());
    std::printf("  %s %s pair %zu: export %.2f s, import %.2f s, ratio %.2f\n",
                format == DeckFormat::Json ? "JSON" : "CSV",
                placement == Placement::Replace ? "replace" : "import", ratios.size(),
                exports.back(), imports.back(), ratios.back());
    std::fflush(stdout);
    if (remove_targets) {
      state.PauseTiming();
      fs::remove_all(target);
      settle(targets_root());
      state.ResumeTiming();
    }
  }
  state.counters["export_s"] = median(exports);
  state.counters["import_s"] = median(imports);
  state.counters["ratio"] = median(ratios);
  state.counters["ratio_lo"] = *std::min_element(ratios.begin(), ratios.end());
  state.counters["ratio_hi"] = *std::max_element(ratios.begin(), ratios.end());
  state.SetItemsProcessed(state.iterations() * cards);
  state.SetLabel(file_system_of(scratch_root()));
}
void BM_CsvImportOverExport(benchmark::State& state) {
  export_then_import(state, DeckFormat::Csv, Placement::OwnNumbers);
}
void BM_JsonImportOverExport(benchmark::State& state) {
  export_then_import(state, DeckFormat::Json, Placement::OwnNumbers);
}
void BM_CsvReplaceOverExport(benchmark::State& state) {
  export_then_import(state, DeckFormat::Csv, Placement::Replace);
}
void BM_JsonReplaceOverExport(benchmark::State& state) {
  export_then_import(state, DeckFormat::Json, Placement::Replace);
}

// Writes a JSON deck of about `megabytes` MB: cards of 20 rows of 60 bytes
// each, numbered anew by the import (--append), so that no page limit
// applies to the file's size.
fs::path write_big_json(long megabytes) {
  const fs::path path = scratch_root() / "big.json";
  std::ofstream out(path, std::ios::binary);
  out << "{\"captions\":[],\"pages\":[\n";
  const std::string row = "\"" + std::string(58, 'x') + "\"";
  std::string card = "{\"page\":1,\"rows\":[";
  for (int t = 0; t < 20; ++t) card += (t > 0 ? "," : "") + row;
  card += "]}";
  const long total = megabytes * 1000 * 1000;
  long written = 0;
  for (long n = 0; written < total; ++n) {
    const std::string piece = (n > 0 ? ",\n" : "") + card;
    out << piece;
    written += static_cast<long>(piece.size());
  }
  out << "\n]}\n";
  return path;
}

int peak_json(long megabytes) {
  fs::create_directories(scratch_root());
  const fs::path json = write_big_json(megabytes);
  const fs::path target = fresh_target();
  std::printf("importing %s (%.0f MB) into %s on %s\n", json.c_str(),
              static_cast<double>(fs::file_size(json)) / 1e6, target.c_str(),
              file_system_of(target).c_str());
  const Clock::time_point start = Clock::now();
  const pid_t pid = ::fork();
  if (pid == 0) {
    const std::string data = target.string();
    ::execl(KARTELLO_BINARY, KARTELLO_BINARY, "import", json.c_str(), "--append", "--quiet",
            "--data", data.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  int status = 0;
  struct rusage usage {};
  ::wait4(pid, &status, 0, &usage);
  std::printf("exit %d after %.1f s; peak resident memory %.1f MB\n",
              WIFEXITED(status) ? WEXITSTATUS(status) : -1, seconds_since(start),
              static_cast<double>(usage.ru_maxrss) / 1024.0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? 0 : 1;
}

void register_all(long cards) {
  const int pairs = pairs_asked > 0 ? pairs_asked : cards > 100000 ? 3 : 5;
  const std::pair<const char*, void (*)(benchmark::State&)> runs[] = {
      {"BM_CsvImportOverExport", BM_CsvImportOverExport},
      {"BM_JsonImportOverExport", BM_JsonImportOverExport},
      {"BM_CsvReplaceOverExport", BM_CsvReplaceOverExport},
      {"BM_JsonReplaceOverExport", BM_JsonReplaceOverExport},
  };
  for (const auto& [name, fn] : runs) {
    benchmark::RegisterBenchmark(name, fn)->Arg(cards)->Iterations(pairs)->Unit(
        benchmark::kMillisecond);
  }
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
    } else if (std::strcmp(argv[i], "--remove-targets") == 0) {
      remove_targets = true;
    } else if (std::strncmp(argv[i], "--pairs=", 8) == 0) {
      pairs_asked = std::atoi(argv[i] + 8);
      if (pairs_asked < 1) {
        std::fprintf(stderr, "--pairs wants a number of pairs from 1\n");
        return 1;
      }
    } else if (std::strncmp(argv[i], "--peak-json=", 12) == 0) {
      return peak_json(std::stol(argv[i] + 12));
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
