#pragma once
// A console over a headless backend, for the tests of the console model.

#include <string>
#include <string_view>

#include "platform/console.h"
#include "platform/headless/headless_backend.h"
#include "platform/key_script.h"
#include "support/program.h"

namespace kartello::testing {

// A console over a headless backend that types `script`.
struct Machine {
  HeadlessBackend backend;
  Console con;
  explicit Machine(std::string_view script = {})
      : backend(parse_key_script(script)), con(backend, test_font()) {}
  std::string row(int r) const { return con.text_row_utf8(r); }
};

}  // namespace kartello::testing
