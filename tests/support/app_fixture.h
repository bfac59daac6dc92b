#pragma once
// An App over a headless console and the real file services of a temporary
// working directory, for calling one screen or routine directly.

#include <string_view>

#include "platform/key_script.h"
#include "shell/app.h"
#include "support/program.h"

namespace kartello::testing {

struct AppFixture {
  TempDir dir;
  HeadlessBackend backend;
  Console con;
  DosFiles files;
  Printer printer;
  App app;

  explicit AppFixture(std::string_view keys = "")
      : backend(parse_key_script(keys)),
        con(backend, test_font()),
        files({{'A', dir.path().string()}}),
        printer({PrinterSink::Kind::File, (dir / "PRINTER.PRN").string()}),
        app{con, files, printer} {}
};

}  // namespace kartello::testing
