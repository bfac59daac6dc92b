// Composition runs once a frame in the window, so a full screen of text over
// graphics must compose well inside a frame's time.
#include <benchmark/benchmark.h>

#include "platform/compose.h"
#include "platform/console.h"
#include "platform/font.h"
#include "platform/headless/headless_backend.h"
#include "platform/sjis.h"

namespace {

void BM_ComposeFullScreen(benchmark::State& state) {
  kartello::HeadlessBackend backend({});
  static kartello::Font font;  // opened once, as the program opens it
  kartello::Console con(backend, font);
  con.fill_box(0, 0, 639, 399, 1);
  con.set_key_label(1, "Copy");
  con.set_text_window(0, kartello::Labels::Shown);
  std::string row = kartello::sjis::lit("カード　ｶｰﾄﾞ card 0123456789 漢字かな交じり文");
  for (int i = 0; i < 24; ++i) con.print({row, kartello::kZone, i});
  for (auto _ : state) benchmark::DoNotOptimize(kartello::compose(con));
}
BENCHMARK(BM_ComposeFullScreen)->Unit(benchmark::kMillisecond);

}  // namespace
