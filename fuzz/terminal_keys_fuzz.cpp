// Feeds arbitrary bytes to the terminal key decoder, whole and split at every
// point a read could split them, and checks what it promises.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/terminal/terminal_keys.h"

using namespace kartello;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const DecodedKeys whole = decode_terminal_keys(bytes, InputWait::TimedOut);
  if (whole.used != bytes.size()) std::abort();
  for (const TerminalKey& key : whole.keys) {
    if (key.kind == TerminalKey::Kind::Input && key.event.kind == InputEvent::Kind::Char &&
        (key.event.text.empty() || key.event.text.size() > 2)) {
      std::abort();
    }
  }
  // Bytes arriving in two reads: what is left waits and is offered again,
  // and a paste begun in the first read goes on in the second.
  const std::size_t split = size == 0 ? 0 : data[0] % (size + 1);
  PasteState paste;
  const DecodedKeys first = decode_terminal_keys(bytes.substr(0, split), InputWait::More, paste);
  if (first.used > split) std::abort();
  std::string rest(bytes.substr(first.used));
  const DecodedKeys second = decode_terminal_keys(rest, InputWait::TimedOut, paste);
  if (second.used != rest.size() || paste.inside) std::abort();
  for (const DecodedKeys* decoded : {&whole, &first, &second}) {
    for (const TerminalKey& key : decoded->keys) {
      if (key.event.kind == InputEvent::Kind::Paste &&
          key.event.text.size() > PasteState::kMaxPasteBytes) {
        std::abort();
      }
    }
  }
  return 0;
}
