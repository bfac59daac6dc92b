#pragma once
// Every way the program writes a file, listed once: what the user does (a key
// script on the program's screens, or a subcommand) on one common deck, and
// the files that must change. The reliability tests run each path under
// injected faults, kills and real full or read-only disks and check the same
// invariant afterwards: every file holds its old or its new content, and no
// temporary file is left.
//
// A new save path is added here, once; every technique then covers it.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "platform/console.h"
#include "platform/dos_files.h"
#include "platform/headless/headless_backend.h"
#include "platform/host_fs.h"

namespace kartello::testing {

namespace fs = std::filesystem;

struct SavePath {
  std::string name;
  std::string keys;                  // a key script for the program's screens, or
  std::vector<std::string> command;  // a subcommand's arguments, run in the working directory
  std::vector<std::string> changes;  // files of the working directory the path must change
  // Changes the common deck before the path runs, when it needs another start.
  std::function<void(const fs::path& work)> adjust = nullptr;
  bool pdf_printer = false;  // print to PRINT.PDF instead of PRINTER.PRN
  // More drives: a letter and a directory below the working directory.
  std::map<char, std::string> drives = {};
  // After the keys the window is closed (a request to end the program, as a
  // closed window or SIGTERM sends it). Only in-process: a key script
  // cannot close the headless program.
  bool close_at_end = false;
};

// The list itself.
const std::vector<SavePath>& save_paths();

// The paths as the parameters of a test with one case per path, so that the
// cases run apart and side by side; those that `keep` accepts, or all.
std::vector<const SavePath*> save_path_cases(
    const std::function<bool(const SavePath&)>& keep = nullptr);
// A case's name: the path's name in CamelCase ("page save" is PageSave).
std::string save_path_case_name(const ::testing::TestParamInfo<const SavePath*>& info);
// A case's parameter as a failure report shows it: the path's name.
void PrintTo(const SavePath* path, std::ostream* out);

// Lays out the common deck in `work` (drive A, data path A:\): settings,
// three pages, captions, a memo, a picture list, a directory registry, an
// earlier print, an old picture and the files the subcommands read. Then the
// path's own adjustment.
void lay_out_deck(const fs::path& work, const SavePath& path);

// Every regular file under `root` by its relative path, the saves'
// temporary files apart.
using FileContents = std::map<std::string, std::string>;
FileContents files_under(const fs::path& root);
// The permission bits of the same files.
using FileModes = std::map<std::string, fs::perms>;
FileModes modes_under(const fs::path& root);
// The files of both whose bits differ: a save keeps a file's bits.
std::vector<std::string> other_modes(const FileModes& now, const FileModes& before);
// The saves' temporary files under `root`.
std::vector<std::string> temp_files_under(const fs::path& root);

// The files that hold neither their `before` nor their `after` content. A
// missing file and an empty one count as the same: opening a file creates it
// empty, and the program reads both alike. An appended file (the printer's)
// may also hold its old content followed by part of what was appended, and
// a printed PDF the whole document of the sheets printed before a failure.
std::vector<std::string> torn_files(const FileContents& now, const FileContents& before,
                                    const FileContents& after);
// The files whose new content is not there (some hold their old one).
std::vector<std::string> not_new_files(const FileContents& now, const FileContents& after);

// Whether the text layer shows an error screen or an error message.
bool shows_error(const Console& con);

// A headless backend that ends the run (as a used-up script does) at the
// first error screen beyond the `expected` ones a path shows by design, so
// that the screen a test looks at is the one the failure led to.
class ErrorWatch final : public HeadlessBackend {
 public:
  ErrorWatch(std::vector<InputEvent> script, int expected)
      : HeadlessBackend(std::move(script)), expected_(expected) {}
  void present(const Console& con) override;
  std::optional<InputEvent> poll_event(PollFor why) override;
  InputEvent wait_event() override;
  int errors_seen() const { return errors_; }
  bool stopped_at_error() const { return errors_ > expected_; }

 private:
  int expected_;
  int errors_ = 0;
  unsigned showing_ = 0;  // the error marks shown at the last present
};

// What one run of a save path showed.
struct PathRun {
  int errors_seen = 0;          // error screens shown (a subcommand: 1 when it failed)
  bool failed_visibly = false;  // an error screen or message beyond the path's own
  std::string screen;           // the text layer at the end, or the subcommand's message
};

// Runs `path` in-process in `work` through `host`. `expected_errors` is how
// many error screens the path shows when nothing fails.
PathRun run_path(const SavePath& path, const fs::path& work, HostFs& host, int expected_errors);

// Runs `path` with the program itself (KARTELLO_BINARY) in `work`: the
// arguments to give it.
std::vector<std::string> binary_arguments(const SavePath& path, const fs::path& work);

// The names, comma-separated, for a message.
std::string listed(const std::vector<std::string>& names);
// How many lines ended by CR LF `bytes` holds.
int line_count(const std::string& bytes);

// Whether the file `name` differs between the two, a missing file counting
// apart from an empty one.
bool changed(const FileContents& before, const FileContents& after, const std::string& name);

// The parent directory for decks that fault runs write over and over: a
// memory file system when there is one (a sync costs nothing there).
fs::path fast_temp_parent();

}  // namespace kartello::testing
