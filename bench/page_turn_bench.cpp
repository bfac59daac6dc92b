// Turning a page saves the current page and loads the next with the whole
// card screen drawn again; it should cost little more than the file work
// underneath it: writing one 22-line page atomically and reading one back.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "cards/card_screen.h"
#include "cards/page_load.h"
#include "platform/console.h"
#include "platform/dos_files.h"
#include "platform/font.h"
#include "platform/headless/headless_backend.h"
#include "platform/printer.h"
#include "platform/sjis.h"
#include "shell/program.h"

namespace {

namespace fs = std::filesystem;
using namespace kartello;

// A fresh directory for one benchmark, removed afterwards.
struct BenchDir {
  fs::path path;
  BenchDir() {
    path = fs::temp_directory_path() / ("kartello-bench-" + std::to_string(::getpid()));
    fs::create_directories(path);
  }
  ~BenchDir() {
    std::error_code ec;
    fs::remove_all(path, ec);
  }
};

// A full row of 64 bytes, half of it full-width.
std::string full_row(int n) {
  return sjis::lit("カード全角文字の行です十六文字") + "  row " + std::to_string(n) +
         std::string(30 - std::to_string(n).size(), '.');
}

void BM_PageTurn(benchmark::State& state) {
  BenchDir dir;
  HeadlessBackend backend({});
  static Font font;  // opened once, as the program opens it
  Console con(backend, font);
  DosFiles files({{'A', dir.path.string()}});
  Printer printer(PrinterSink{PrinterSink::Kind::File, (dir.path / "PRINTER.PRN").string()});
  App app{con, files, printer};
  State& st = app.st;
  st.DD = "A:\\";
  st.WC1 = 5;
  st.WC2 = 4;
  st.DN = CardMode::Entry;
  st.YY = 3;
  for (int t = 1; t <= 20; ++t) st.MEMM[t] = sjis::lit("項目") + std::to_string(t);
  // Two full pages to turn between.
  for (long page : {1L, 2L}) {
    st.PAGE = page;
    for (int t = 1; t <= 20; ++t) st.MEMO[t] = full_row(t);
    st.MEMO[21] = "gload PICTURE";
    st.MEMO[22] = "LINK 2";
    PW(app, Rows::Emptied);
  }
  st.PAGE = 1;
  PAGE_NEXT(app);
  FRAME_DRAW(app);

  for (auto _ : state) {
    PW(app, Rows::Emptied);
    st.PAGE = 3 - st.PAGE;
    const Screen next = PAGE_NEXT(app);
    benchmark::DoNotOptimize(enter(next, app));
  }
}
BENCHMARK(BM_PageTurn)->Unit(benchmark::kMicrosecond);

// The floor: one 22-line page written with an atomic replace and one read.
void BM_WriteAndReadOnePage(benchmark::State& state) {
  BenchDir dir;
  DosFiles files({{'A', dir.path.string()}});
  std::string rows[23];
  for (int t = 1; t <= 20; ++t) rows[t] = full_row(t);
  rows[21] = "gload PICTURE";
  rows[22] = "LINK 2";
  for (const char* name : {"A:\\00000001.B98", "A:\\00000002.B98"}) {
    files.open(name, 1, 1);
    for (int t = 1; t <= 22; ++t) files.write_line(1, rows[t], 2);
    files.close_all(3);
  }
  for (auto _ : state) {
    files.open("A:\\00000001.B98", 1, 1);
    for (int t = 1; t <= 22; ++t) files.write_line(1, rows[t], 2);
    files.close_all(3);
    files.open("A:\\00000002.B98", 1, 4);
    for (int t = 1; t <= 22 && !files.at_end(1, 5); ++t) {
      benchmark::DoNotOptimize(files.read_line(1, 6));
    }
    files.close_all(7);
  }
}
BENCHMARK(BM_WriteAndReadOnePage)->Unit(benchmark::kMicrosecond);

}  // namespace
