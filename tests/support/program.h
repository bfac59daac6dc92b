#pragma once
// Fixtures for tests: temporary working directories, byte-exact files, and
// the real program run headless in-process from a key script.

#include <gtest/gtest.h>

#include <filesystem>
#include <initializer_list>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "platform/console.h"
#include "platform/dos_files.h"
#include "platform/failure.h"
#include "platform/font.h"
#include "platform/headless/headless_backend.h"
#include "platform/printer.h"
#include "shell/program.h"

namespace kartello::testing {

namespace fs = std::filesystem;

// A fresh directory under the system's temporary directory, removed (made
// writable first) when the object goes.
class TempDir {
 public:
  TempDir() : TempDir(fs::temp_directory_path()) {}
  explicit TempDir(const fs::path& parent);
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const fs::path& path() const { return path_; }
  std::string str() const { return path_.string(); }
  fs::path operator/(std::string_view name) const { return path_ / name; }

 private:
  fs::path path_;
};

std::string read_bytes(const fs::path& file);
void write_bytes(const fs::path& file, std::string_view bytes);
// The names in `dir`, to see that nothing was left behind.
std::set<std::string> entries_of(const fs::path& dir);

// The code of the Failure that `action` throws, checking that it carries
// `location`; 0 when it throws none.
template <typename Action>
int failure_code(Action action, int location) {
  try {
    action();
  } catch (const Failure& failure) {
    EXPECT_EQ(failure.location(), location);
    return failure.code();
  }
  return 0;
}

// The failure location the tests of the file services and the printer pass
// to each call, to see it carried into the Failure.
inline constexpr int kWhere = 4711;
// failure_code at kWhere.
template <typename Action>
int failure_code(Action action) {
  return failure_code(action, kWhere);
}

// Lines written in UTF-8 in the test, converted to Shift-JIS, each ended by
// CR LF: the form of every file the program keeps.
std::string sjis_lines(std::initializer_list<std::string_view> utf8_lines);

// A page file of exactly 22 lines: `utf8_rows` converted to Shift-JIS, then
// empty rows.
std::string page_file_bytes(std::initializer_list<std::string_view> utf8_rows = {});
// A page file whose row 21 (the picture command) holds `command` as it
// stands, and nothing else.
std::string page_with_command(std::string_view command);
// An item-label file: the two counters in display form, then the 20 captions
// (`utf8_captions` converted, then empty ones).
std::string item_label_bytes(long mpage, long page,
                             std::initializer_list<std::string_view> utf8_captions = {});

// The ten lines of the reset settings, byte for byte.
std::string reset_settings_bytes();
// The reset settings with the three printer options KP, NP and AP given.
std::string settings_with(std::string_view KP, std::string_view NP, std::string_view AP);
// A working directory ready for the main menu: reset settings and an item-
// label file with the given counters and empty captions.
void prepare_workdir(const fs::path& dir, long mpage = 1, long page = 1);

// The system fonts, opened once for all the tests of a program.
Font& test_font();

// One headless run of the real program.
struct Run {
  HeadlessBackend backend;
  Console con;
  DosFiles files;
  Printer printer;
  RunEnd end = RunEnd::ScriptEnded;

  Run(std::vector<InputEvent> script, DriveMap drives, PrinterSink sink,
      HostFs& host = real_host_fs());
  // Text row `row` as UTF-8, trailing blanks trimmed.
  std::string row(int r) const { return con.text_row_utf8(r); }
  // The whole text layer, rows joined by "\n", for failure messages.
  std::string screen() const;
};

// How a test run is built beyond its working directory and key script.
struct RunOptions {
  DriveMap extra_drives;
  // The host-file layer under the file services; the real one when null.
  HostFs* host = nullptr;
  // Fixes the idle screen's random places.
  std::optional<unsigned> random_seed;
  // How the search reads the page files.
  ReadEngine scan_engine = ReadEngine::Automatic;
  // The printer sink; PRINTER.PRN in the working directory when not given.
  std::optional<PrinterSink> printer;
};

// Runs the program in `workdir` (drive A) with `script` until the script is
// used up or the program ends. Extra drives may be mapped.
std::unique_ptr<Run> run_program(const fs::path& workdir, std::string_view script,
                                 DriveMap extra_drives = {});
std::unique_ptr<Run> run_program(const fs::path& workdir, std::string_view script,
                                 const RunOptions& options);

// Compares the whole text layer with `utf8_rows`, row 0 first; rows after
// the last one given must be empty. Reports every row that differs.
void expect_screen(const Run& run, std::initializer_list<std::string_view> utf8_rows);
// The damaged-settings screen, whole, as start-up shows it.
void expect_damaged_settings_screen(const Run& run);
// The same for text rows read from a console (Console::text_rows_utf8).
void expect_rows(const std::vector<std::string>& shown,
                 std::initializer_list<std::string_view> utf8_rows);

// The kartello program itself, run as a script runs it: in `dir`, with
// `args` (quoted for the shell), no display and standard input not a
// terminal.
struct ProgramResult {
  int exit_code = -1;
  std::string out;  // standard output
  std::string err;  // standard error
};
ProgramResult run_kartello(const TempDir& dir, const std::string& args);

}  // namespace kartello::testing
