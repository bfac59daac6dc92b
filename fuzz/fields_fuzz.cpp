// The files read field by field: the page memo, the picture list and the
// directory registry. The first byte chooses the file; the rest is its
// content, read by the screen that shows it.
#include <cstdint>
#include <string_view>

#include "deck_run.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  struct Reader {
    const char* file;
    const char* keys;
  };
  static constexpr Reader kReaders[] = {
      {"00000001.MEM", "11mn"},                      // the memo, shown and left
      {"00000001.GLD", "11gygfile x{RET}{RET}"},     // the picture list entry
      {"KEMO_DIR.DEF", "421{DOWN}{DOWN}{RET}"},      // the directory selection
      {"KEMO_DIR.DEF", "423\\NEW\\{RET}new{RET}y"},  // a registration
  };
  const Reader& reader = kReaders[data[0] % (sizeof kReaders / sizeof kReaders[0])];
  const std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
  kartello::fuzzing::run_on_deck_file(reader.file, bytes, reader.keys);
  return 0;
}
