// What the atomic replace of a page save costs against a plain overwrite of
// the same bytes: one page of 22 lines of 64 bytes, CR LF.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include "platform/dos_files.h"

namespace {

// Two benchmarks put the same 22 rows into one page file, the first through DosFiles and the
// second with a single write call. The rows are built before the timed loops, so formatting them
// costs neither side anything. Each benchmark works in its own directory, which lasts until the
// function returns.
constexpr int kLines = 22;
constexpr int kLineBytes = 64;
constexpr int kLocation = 1;

std::string page_line(int row) {
  std::string line(kLineBytes, 'a');
  // Only the first byte varies, so the length stays 64: row 13 starts with '3'.
  line[0] = static_cast<char>('0' + row % 10);
  return line;
}

// A temporary directory beside the others, removed at the end.
class BenchDir {
 public:
  BenchDir() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "kartello-bench-XXXXXX").string();
    // mkdtemp fills in the X's in place, so the string holds the real path only after this call.
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    path_ = pattern;
  }
  ~BenchDir() {
    std::error_code ignored;
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::filesystem::remove_all(path_, ignored);
  }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

void BM_PageSaveAtomicReplace(benchmark::State& state) {
  BenchDir dir;
  kartello::DosFiles files({{'A', dir.path()}});
  std::string rows[kLines];
  for (int row = 0; row < kLines; ++row) rows[row] = page_line(row);
  for (auto _ : state) {
    files.open("A:\\00000001.B98", 1, kLocation);
    for (const std::string& row : rows) files.write_line(1, row, kLocation);
    files.close_all(kLocation);
  }
  // The 2 is for CR LF: 22 * 66 = 1452 bytes an iteration.
  state.SetBytesProcessed(state.iterations() * kLines * (kLineBytes + 2));
}
BENCHMARK(BM_PageSaveAtomicReplace)->Unit(benchmark::kMicrosecond);

void BM_PageSavePlainOverwrite(benchmark::State& state) {
  BenchDir dir;
  const std::string path = dir.path() + "/00000001.B98";
  std::string bytes;
  for (int row = 0; row < kLines; ++row) bytes += page_line(row) + "\r\n";
  for (auto _ : state) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    // A short write counts as a failure too, since its time would cover fewer bytes.
    if (fd < 0 || ::write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) {
      state.SkipWithError("plain overwrite failed");
      break;
    }
    ::close(fd);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(bytes.size()));
}
BENCHMARK(BM_PageSavePlainOverwrite)->Unit(benchmark::kMicrosecond);

}  // namespace
