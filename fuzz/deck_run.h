#pragma once
// For the fuzz targets of the deck's files: the real program run headless
// in-process on a small deck in which one file holds the fuzzer's bytes, with
// a key script that makes the program read that file. A damaged file must
// lead to the error screens or be read as far as it goes; anything else that
// escapes the run (a crash, a sanitizer report, an exception that is not the
// program's own) is a fault.

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "platform/console.h"
#include "platform/dos_files.h"
#include "platform/font.h"
#include "platform/headless/headless_backend.h"
#include "platform/key_script.h"
#include "platform/printer.h"
#include "shell/program.h"

namespace kartello::fuzzing {

namespace fs = std::filesystem;

inline void write_file(const fs::path& file, std::string_view bytes) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// One directory for the whole fuzzing run of this process, in memory when
// there is /dev/shm; removed at exit.
class DeckDir {
 public:
  DeckDir() {
    std::error_code error;
    const fs::path parent =
        fs::is_directory("/dev/shm", error) ? fs::path("/dev/shm") : fs::temp_directory_path();
    std::string pattern = (parent / "kartello-fuzz-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) ::abort();
    path_ = pattern;
  }
  ~DeckDir() {
    std::error_code error;
    fs::remove_all(path_, error);
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

inline const fs::path& deck_dir() {
  static const DeckDir dir;
  return dir.path();
}

// A page file of 22 lines whose row 21 (the picture command) is `command`.
inline std::string page_with_command(std::string_view command) {
  std::string bytes;
  for (int row = 1; row <= 22; ++row) bytes += std::string(row == 21 ? command : "") + "\r\n";
  return bytes;
}

// Lays out the deck afresh (reset settings, item labels of three pages,
// page 1 with a picture command), puts `bytes` in the file `name`, and runs
// the program with `keys`.
inline void run_on_deck_file(std::string_view name, std::string_view bytes, std::string_view keys) {
  const fs::path& dir = deck_dir();
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(dir, error)) fs::remove_all(entry.path(), error);
  write_file(dir / "NOVASYS.DEF",
             "A:\\\r\nA\r\n\\\r\nNone\r\nPage on\r\nYes\r\n 56 \r\n 5 \r\n 4 \r\n\\\r\n");
  std::string labels = " 3 \r\n 1 \r\nC1\r\nC2\r\n";
  for (int caption = 3; caption <= 20; ++caption) labels += "\r\n";
  write_file(dir / "KEMO_DAT.DEF", labels);
  write_file(dir / "00000001.B98", page_with_command("gload CAT"));
  write_file(dir / std::string(name), bytes);

  HeadlessBackend backend(parse_key_script(keys));
  static Font font;  // opened once, as the program opens it
  Console con(backend, font);
  DosFiles files({{'A', dir.string()}});
  Printer printer({PrinterSink::Kind::File, (dir / "PRINTER.PRN").string()});
  kartello::run_program(con, files, printer, 1);
}

}  // namespace kartello::fuzzing
