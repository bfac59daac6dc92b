// Looking up the names of pages 1 to 100,000 in a data directory where half
// of them have no file, as a search over every page does. A name that is
// not found in its exact case is looked up in the directory's index, which
// is listed once and kept while the directory does not change; the floor is
// one stat() per name, the least any lookup can cost. The listing that each
// miss used to cost is measured on a sample of misses.
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/dos_files.h"

namespace {

namespace fs = std::filesystem;
using namespace kartello;

constexpr long kPages = 100000;

std::string page_name(long page) {
  char name[16];
  std::snprintf(name, sizeof name, "%08ld.B98", page);
  return name;
}

// The data directory, made once for all the benchmarks: the even pages have
// a file, the odd ones none.
const fs::path& deck() {
  static const fs::path dir = [] {
    fs::path path = fs::temp_directory_path() / ("kartello-lookup-" + std::to_string(::getpid()));
    fs::create_directories(path);
    for (long page = 2; page <= kPages; page += 2) {
      const int fd = ::open((path / page_name(page)).c_str(), O_WRONLY | O_CREAT, 0644);
      if (fd >= 0) ::close(fd);
    }
    return path;
  }();
  return dir;
}

struct RemoveDeck {
  ~RemoveDeck() {
    std::error_code ec;
    fs::remove_all(deck(), ec);
  }
} remove_deck;

void BM_LookupThroughTheIndex(benchmark::State& state) {
  DosFiles files({{'A', deck().string()}});
  std::vector<std::string> names;
  for (long page = 1; page <= kPages; ++page) names.push_back("A:\\" + page_name(page));
  for (auto _ : state) {
    for (const std::string& name : names) benchmark::DoNotOptimize(files.host_path(name, 1));
  }
  state.SetItemsProcessed(state.iterations() * kPages);
}
BENCHMARK(BM_LookupThroughTheIndex)->Unit(benchmark::kMillisecond);

// The floor: one stat() of each exact name.
void BM_StatFloor(benchmark::State& state) {
  std::vector<std::string> paths;
  for (long page = 1; page <= kPages; ++page) paths.push_back((deck() / page_name(page)).string());
  for (auto _ : state) {
    for (const std::string& path : paths) {
      struct stat st {};
      benchmark::DoNotOptimize(::stat(path.c_str(), &st));
    }
  }
  state.SetItemsProcessed(state.iterations() * kPages);
}
BENCHMARK(BM_StatFloor)->Unit(benchmark::kMillisecond);

// What a miss cost before the index: a stat() and a listing of the whole
// directory, on 200 of the 50,000 misses.
void BM_ListingPerMissSample(benchmark::State& state) {
  constexpr long kSample = 200;
  const std::string dir = deck().string();
  for (auto _ : state) {
    for (long miss = 0; miss < kSample; ++miss) {
      struct stat st {};
      benchmark::DoNotOptimize(::stat((dir + "/" + page_name(2 * miss + 1)).c_str(), &st));
      DIR* stream = ::opendir(dir.c_str());
      std::vector<std::string> entries;
      while (const dirent* entry = ::readdir(stream)) entries.emplace_back(entry->d_name);
      ::closedir(stream);
      benchmark::DoNotOptimize(entries.size());
    }
  }
  state.SetItemsProcessed(state.iterations() * kSample);
}
BENCHMARK(BM_ListingPerMissSample)->Unit(benchmark::kMillisecond);

}  // namespace
