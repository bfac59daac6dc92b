// Screens print texts read from files and typed by the user: printing any
// bytes anywhere, then reading a line from any key script and any paste,
// must stay inside the 80x25 text layer.
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/console.h"
#include "platform/font.h"
#include "platform/headless/headless_backend.h"
#include "platform/key_script.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace kartello;
  if (size < 4) return 0;
  std::vector<InputEvent> script;
  try {
    script = parse_key_script(std::string_view(reinterpret_cast<const char*>(data + 4), size - 4));
  } catch (const KeyScriptError&) {
  }
  // Pasted text of any bytes, typed into the input (or dropped outside it).
  if (data[3] & 2) {
    script.insert(script.begin(), InputEvent::paste(std::string(
                                      reinterpret_cast<const char*>(data + 4), size - 4)));
  }
  HeadlessBackend backend(script);
  static Font font;  // opened once, as the program opens it
  Console con(backend, font);
  con.set_key_label(1, std::string_view(reinterpret_cast<const char*>(data + 4), size - 4));
  con.set_text_window(data[0] % 3, data[0] & 4 ? Labels::Shown : Labels::Hidden);
  con.locate(data[1] % 80, data[2] % 25);
  std::string_view text(reinterpret_cast<const char*>(data + 4), size - 4);
  con.print({text, kZone, static_cast<int>(data[3])},
            data[3] & 1 ? LineEnd::Stay : LineEnd::NewLine);
  try {
    con.field_input(text.substr(0, data[3] % 100));
  } catch (const ScriptEnded&) {
  }
  con.text_rows_utf8();
  return 0;
}
