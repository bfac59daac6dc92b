// Start-up to the first poll of the main menu, headless: reading the
// settings and the item labels and drawing the menu with its glyphs.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "platform/console.h"
#include "platform/dos_files.h"
#include "platform/headless/headless_backend.h"
#include "platform/printer.h"
#include "shell/runner.h"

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
    Console con(backend);
    DosFiles files({{'A', dir.string()}});
    Printer printer({PrinterSink::Kind::File, (dir / "PRINTER.PRN").string()});
    benchmark::DoNotOptimize(run_program(con, files, printer));
  }
  fs::remove_all(dir);
}
BENCHMARK(BM_StartupToMainMenu)->Unit(benchmark::kMicrosecond);

}  // namespace
