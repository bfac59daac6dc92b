/*
 * Holds the table of ways the program writes a deck, builds the sample deck each of them starts
 * from, runs one against a given host-file layer and judges what is left on disk. A caller lays
 * out a deck, takes a snapshot with files_under, calls run_path and compares the snapshots by
 * relative path, so runs in different directories can be set side by side. Key-driven paths go
 * through the whole program with ErrorWatch as its backend, which counts error screens as they are
 * drawn; command paths call the import code directly and report a message instead. Both end in the
 * same PathRun.
 */
#include "reliability/save_paths.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <stdexcept>

#include "pictures/picture_tool.h"
#include "platform/commit_gate.h"
#include "platform/failure.h"
#include "platform/key_script.h"
#include "platform/multi_file_commit.h"
#include "platform/printer.h"
#include "shell/program.h"
#include "store/deck_files.h"
#include "store/deck_import.h"
#include "support/program.h"

namespace kartello::testing {

namespace {

// A PNG of one pixel, for the picture import.
constexpr unsigned char kOnePixelPng[] = {
    0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48,
    0x44, 0x52, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x08, 0x06, 0x00, 0x00,
    0x00, 0x1f, 0x15, 0xc4, 0x89, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x44, 0x41, 0x54, 0x78,
    0xda, 0x63, 0x64, 0xf8, 0xcf, 0x50, 0x0f, 0x00, 0x03, 0x86, 0x01, 0x80, 0x5a, 0x34,
    0x7d, 0x6b, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82};

// The page field is empty in both rows, and the import runs with Placement::Append, so the table
// expects the rows in a new page file, 00000004.B98, behind the three pages of the sample deck.
constexpr std::string_view kImportCsv =
    "page,name,address\r\n"
    ",imported one,here\r\n"
    ",imported two,there\r\n";

// The appended files: their old content stays in front of whatever is added.
bool is_appended(const std::string& name) { return name == "PRINTER.PRN"; }

// A print run to PDF that stops halfway puts the sheets printed so far in
// place, as a whole document.
bool is_whole_pdf(const std::string& name, const std::string& bytes) {
  // The end mark counts only within the last 16 bytes: in a file of 100 bytes the search starts at
  // 84. A file of 16 bytes or less is searched from its start, which keeps the unsigned
  // subtraction from wrapping round.
  return name.ends_with(".PDF") && bytes.starts_with("%PDF-") &&
         bytes.find("%%EOF", bytes.size() > 16 ? bytes.size() - 16 : 0) != std::string::npos;
}

// The error screens and messages of the error route.
constexpr std::string_view kErrorMarks[] = {
    "【ERROR!】",
    "破壊もしくは見つかりません",
    "ドライブが存在しません！",
    "ディスクが書き込み禁止です。",
    "ディレクトリーが存在しません！",
    "ファイルが行方不明なのだ！",
};

}  // namespace

// Each entry gives the name, the keys, the command, the files it changes, a step that adjusts the
// deck, the PDF printer flag, further drives and whether the window is closed at the end. An entry
// with a command ignores its keys. The changed files must be named relative to the work directory,
// as files_under names them.
const std::vector<SavePath>& save_paths() {
  static const std::vector<SavePath> paths = {
      {"page save", "11{RET}new row{RET}{ESC}", {}, {"00000001.B98"}},
      {"item-label save", "13{RET}new caption{RET}{ESC}", {}, {"KEMO_DAT.DEF"}},
      {"settings save", "44Bob{RET}y", {}, {"NOVASYS.DEF"}},
      {"damaged-settings reset",
       "1",
       {},
       {"NOVASYS.DEF"},
       [](const fs::path& work) { write_bytes(work / "NOVASYS.DEF", "A:\\\r\nA\r\n"); }},
      // A drive whose data path holds no deck yet: the settings, then the
      // new deck's item-label file.
      {"drive change",
       "41by",
       {},
       {"NOVASYS.DEF", "driveb/KEMO_DAT.DEF"},
       [](const fs::path& work) { fs::create_directory(work / "driveb"); },
       false,
       {{'B', "driveb"}}},
      {"registry registration", "423\\NEW\\{RET}new deck{RET}y", {}, {"KEMO_DIR.DEF"}},
      {"memo rewriting", "11mynew memo{RET}second line{RET}{RET}", {}, {"00000001.MEM"}},
      {"memo emptied", "11my{RET}", {}, {"00000001.MEM"}},
      {"picture list", "11gygfile xyz{RET}CAT{RET}DOG{RET}{RET}", {}, {"00000001.GLD"}},
      {"picture list emptied", "11gygfile xyz{RET}{RET}", {}, {"00000001.GLD"}},
      {"delete", "11dyy{ESC}", {}, {"00000001.B98"}},
      {"page copy", "11c{RIGHT}{RET}y{RIGHT}{RET}y{ESC}", {}, {"00000002.B98", "00000003.B98"}},
      {"partial copy",
       "11b{RET}g{RIGHT}{RET}y{RIGHT}{RET}y{ESC}",
       {},
       {"00000002.B98", "00000003.B98"}},
      // A search reads every page up to the highest; a missing one is
      // created empty.
      {"search",
       "11k0nothing{RET}{RET}",
       {},
       {"00000002.B98"},
       [](const fs::path& work) { fs::remove(work / "00000002.B98"); }},
      // Closing the window on the card saves the page and the item labels.
      {"save on close", "11{RET}closed row{RET}", {}, {"00000001.B98"}, nullptr, false, {}, true},
      {"printer file", "311{RET}3{RET}Y", {}, {"PRINTER.PRN"}},
      {"PDF printer", "311{RET}3{RET}Y", {}, {"PRINT.PDF"}, nullptr, true},
      {"deck import", "", {"import", "deck.csv", "--append"}, {"00000004.B98", "KEMO_DAT.DEF"}},
      {"picture import",
       "",
       {"picture", "import", "one.png", "PIC", "--force"},
       {"PIC.B1", "PIC.R1", "PIC.G1"}},
  };
  return paths;
}

// The pointers stay valid for the whole run because they point into the static table, which is
// never changed after it is built. An empty `keep` selects every path.
std::vector<const SavePath*> save_path_cases(const std::function<bool(const SavePath&)>& keep) {
  std::vector<const SavePath*> cases;
  for (const SavePath& path : save_paths()) {
    if (!keep || keep(path)) cases.push_back(&path);
  }
  return cases;
}

// Google Test accepts only letters, digits and underscores in a case name, and the names must
// differ. Other characters are dropped and the next letter is raised: "item-label save" becomes
// "ItemLabelSave". Two table names that differ only in punctuation or spacing could therefore
// collide.
std::string save_path_case_name(const ::testing::TestParamInfo<const SavePath*>& info) {
  std::string name;
  bool word_start = true;
  for (const char c : info.param->name) {
    if (std::isalnum(static_cast<unsigned char>(c)) == 0) {
      word_start = true;
      continue;
    }
    name += word_start ? static_cast<char>(std::toupper(static_cast<unsigned char>(c))) : c;
    word_start = false;
  }
  return name;
}

// Without this overload Google Test would print the pointer's address, which says nothing about
// the path and can change from run to run.
void PrintTo(const SavePath* path, std::ostream* out) { *out << '"' << path->name << '"'; }

void lay_out_deck(const fs::path& work, const SavePath& path) {
  write_bytes(work / "NOVASYS.DEF", reset_settings_bytes());
  write_bytes(work / "KEMO_DAT.DEF", item_label_bytes(3, 1, {"名前", "住所"}));
  write_bytes(work / "00000001.B98", page_file_bytes({"old one", "old two"}));
  write_bytes(work / "00000002.B98", page_file_bytes({"second"}));
  write_bytes(work / "00000003.B98", page_file_bytes({"third", "", "kept"}));
  write_bytes(work / "00000001.MEM", "old memo\r\n");
  write_bytes(work / "00000001.GLD", "OLD1\r\nOLD2\r\n");
  write_bytes(work / "KEMO_DIR.DEF", "\\OLD\\@@@old deck\r\n");
  // An earlier print of exactly one block of 4 KiB: a full disk has no
  // room for what a print run adds.
  std::string printed;
  // Each line has 16 bytes, the line end included, so 256 of them make exactly 4096. Changing the
  // text breaks that size.
  for (int line = 0; line < 256; ++line) printed += "earlier print \r\n";
  write_bytes(work / "PRINTER.PRN", printed);
  write_bytes(work / "PIC.B1", std::string(100, 'b'));
  write_bytes(work / "PIC.R1", std::string(100, 'r'));
  write_bytes(work / "PIC.G1", std::string(100, 'g'));
  write_bytes(work / "PRINT.PDF", "%PDF-1.5 an earlier print\n");
  write_bytes(work / "deck.csv", kImportCsv);
  write_bytes(work / "one.png",
              std::string(reinterpret_cast<const char*>(kOnePixelPng), sizeof kOnePixelPng));
  // Bits of their own, which a save must keep.
  const auto owner_only = fs::perms::owner_read | fs::perms::owner_write;
  fs::permissions(work / "NOVASYS.DEF", owner_only);
  fs::permissions(work / "00000001.B98", owner_only | fs::perms::group_read);
  fs::permissions(work / "PRINT.PDF", owner_only);
  fs::permissions(work / "PIC.R1", owner_only | fs::perms::group_read);
  // Runs last, because an adjustment may overwrite or remove a file laid out above, as the
  // damaged-settings and search entries do.
  if (path.adjust) path.adjust(work);
}

namespace {

// A PDF carries the time it was made; two runs a second apart differ there
// only.
std::string without_creation_date(std::string bytes) {
  // Only the text between the parentheses goes: in "/CreationDate (abc)" the mark is 15 bytes long
  // and the closing parenthesis is at 18, so 3 bytes are erased from 15 on. Without a closing
  // parenthesis the bytes stay as they are.
  const std::string_view mark = "/CreationDate (";
  const std::size_t at = bytes.find(mark);
  if (at == std::string::npos) return bytes;
  const std::size_t end = bytes.find(')', at);
  if (end != std::string::npos) bytes.erase(at + mark.size(), end - at - mark.size());
  return bytes;
}

}  // namespace

namespace {

// The files of a save at work: a save's temporary file, the staged files
// and the journal of a commit of several files. What a killed save leaves of
// them the next start removes.
bool is_work_in_progress(const std::string& name) {
  return is_temp_name(name) || is_staged_name(name) || name == MultiFileCommit::kJournalName;
}

// Neither a card nor a leftover: the commits' rename lock stays.
bool is_lock_file(const std::string& name) { return name == CommitGate::kLockName; }

}  // namespace

// Keys are paths relative to `root`, such as "driveb/KEMO_DAT.DEF", so that snapshots of two
// directories match up. Files of a save at work are left out here and reported by temp_files_under
// instead.
FileContents files_under(const fs::path& root) {
  FileContents files;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    const std::string name = entry.path().filename().string();
    if (!entry.is_regular_file() || is_work_in_progress(name) || is_lock_file(name)) continue;
    std::string bytes = read_bytes(entry.path());
    if (entry.path().extension() == ".PDF") bytes = without_creation_date(std::move(bytes));
    files[fs::relative(entry.path(), root).string()] = std::move(bytes);
  }
  return files;
}

// Uses the same filter and the same keys as files_under, so a name means the same file in both
// maps.
FileModes modes_under(const fs::path& root) {
  FileModes modes;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    const std::string name = entry.path().filename().string();
    if (!entry.is_regular_file() || is_work_in_progress(name) || is_lock_file(name)) continue;
    modes[fs::relative(entry.path(), root).string()] = entry.status().permissions();
  }
  return modes;
}

// A file found in only one of the maps is not reported: a new file has no earlier bits to keep,
// and a vanished one is a matter of content.
std::vector<std::string> other_modes(const FileModes& now, const FileModes& before) {
  std::vector<std::string> changed;
  for (const auto& [name, mode] : now) {
    const auto old = before.find(name);
    if (old != before.end() && old->second != mode) changed.push_back(name);
  }
  return changed;
}

// The lock file is not listed, since it is expected to stay after a commit.
std::vector<std::string> temp_files_under(const fs::path& root) {
  std::vector<std::string> temps;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    if (is_work_in_progress(entry.path().filename().string())) {
      temps.push_back(fs::relative(entry.path(), root).string());
    }
  }
  return temps;
}

namespace {

// A missing file reads as an empty one. A file that a path creates thus has "" as its old content,
// and its absence after a refused save counts as old. Where the difference matters, changed()
// tells the two apart.
std::string content_of(const FileContents& files, const std::string& name) {
  const auto found = files.find(name);
  return found == files.end() ? std::string() : found->second;
}

// Joining all the maps makes a file that has vanished from one of them still get compared. The
// sort must come first, as std::unique drops only neighbouring duplicates.
std::vector<std::string> names_of(const FileContents& a, const FileContents& b,
                                  const FileContents& c) {
  std::vector<std::string> names;
  for (const FileContents* files : {&a, &b, &c}) {
    for (const auto& [name, bytes] : *files) names.push_back(name);
  }
  std::sort(names.begin(), names.end());
  names.erase(std::unique(names.begin(), names.end()), names.end());
  return names;
}

}  // namespace

// Each file is judged by itself, so a set with some files old and others new is not torn. For
// PRINTER.PRN a halfway state passes too, if it begins with the whole old content and is itself a
// beginning of the new one: with 4096 old bytes and 5000 new ones, the first 4500 of the new file
// pass and the first 4000 do not.
std::vector<std::string> torn_files(const FileContents& now, const FileContents& before,
                                    const FileContents& after) {
  std::vector<std::string> torn;
  for (const std::string& name : names_of(now, before, after)) {
    const std::string held = content_of(now, name);
    const std::string old = content_of(before, name);
    const std::string fresh = content_of(after, name);
    if (held == old || held == fresh) continue;
    if (is_appended(name) && held.starts_with(old) && fresh.starts_with(held)) continue;
    if (is_whole_pdf(name, held)) continue;
    torn.push_back(name);
  }
  return torn;
}

// Stricter than torn_files: a print file that stopped halfway passes there but is listed here, so
// the caller can demand a visible error for it.
std::vector<std::string> not_new_files(const FileContents& now, const FileContents& after) {
  std::vector<std::string> old;
  for (const std::string& name : names_of(now, after, {})) {
    if (content_of(now, name) != content_of(after, name)) old.push_back(name);
  }
  return old;
}

namespace {

// Which of the error marks the text layer shows, one bit each.
unsigned error_marks_shown(const Console& con) {
  // A mark is looked for within one row at a time. Bits rather than a count let present() see that
  // one mark has replaced another.
  unsigned shown = 0;
  for (const std::string& row : con.text_rows_utf8()) {
    for (std::size_t i = 0; i < std::size(kErrorMarks); ++i) {
      if (row.find(kErrorMarks[i]) != std::string::npos) shown |= 1u << i;
    }
  }
  return shown;
}

}  // namespace

bool shows_error(const Console& con) { return error_marks_shown(con) != 0; }

void ErrorWatch::present(const Console& con) {
  // A new error screen is one that shows a mark the last one did not: the
  // general error box may be drawn over the damaged-settings screen.
  const unsigned now = error_marks_shown(con);
  // With bit 0 showing, a screen with bits 0 and 1 counts one more error, and drawing it again
  // counts none. Several new marks in one frame count once. Since `showing_` also forgets marks
  // that have gone, the same error counts again when it comes back.
  if ((now & ~showing_) != 0) ++errors_;
  showing_ = now;
}

// Ends the script at the unexpected error, so that its remaining keys cannot answer the message
// and carry on. Polls for another purpose than input still go through.
std::optional<InputEvent> ErrorWatch::poll_event(PollFor why) {
  if (stopped_at_error() && why == PollFor::Input) throw ScriptEnded{};
  return HeadlessBackend::poll_event(why);
}

InputEvent ErrorWatch::wait_event() {
  if (stopped_at_error()) throw ScriptEnded{};
  return HeadlessBackend::wait_event();
}

namespace {

// The subcommands, run in-process on the same code the program runs, with
// the host-file layer given.
std::string run_command(const SavePath& path, const fs::path& work, HostFs& host) {
  // Returns the message of a failure, or an empty string on success; run_path tells the two apart
  // by that alone. The std::logic_error for an unknown command is not caught here, so a wrong
  // table entry does not pass for a refused save.
  const std::vector<std::string>& args = path.command;
  try {
    if (args.at(0) == "import") {
      const std::string bytes = read_bytes(work / args.at(1));
      PrefixedSource source(bytes);
      DosFiles files({{'A', work.string()}}, host);
      const DeckDirectory deck(files, "A:\\", host);
      ImportOptions options;
      options.placement = Placement::Append;
      try {
        import_deck(deck, args.at(1), source, DeckFormat::Csv, {}, options, {}, host);
      } catch (const Failure&) {
        // A failure in the rename phase leaves the journal, which the next
        // writer of the deck completes, as the next start does.
        try {
          recover_journal(work.string(), 0, host);
        } catch (const Failure&) {
        }
        // Once the inner handler is left, the import's own failure is the current exception again.
        // It is the one reported, whether or not the recovery worked.
        throw;
      }
    } else if (args.at(0) == "picture") {
      // The image and the name are taken from the third and fourth arguments. The "--force" in the
      // table is not parsed; the flag is set directly, as PIC already exists in the sample deck.
      PictureImport what;
      what.image = (work / args.at(2)).string();
      what.name = args.at(3);
      what.place.dir = work.string();
      what.force = true;
      import_picture(what, host);
    } else {
      throw std::logic_error("no in-process form of " + args.at(0));
    }
  } catch (const Failure& failure) {
    return failure.what();
  } catch (const std::runtime_error& error) {
    return error.what();
  }
  return {};
}

}  // namespace

// `expected_errors` is the number of errors the path shows even on a healthy disk. The caller gets
// it from a first run with a high limit such as 1000 and passes that run's errors_seen to the
// second. A command that gives a message has 1 error, which is a visible failure against 0 but not
// against 1.
PathRun run_path(const SavePath& path, const fs::path& work, HostFs& host, int expected_errors) {
  PathRun result;
  if (!path.command.empty()) {
    result.screen = run_command(path, work, host);
    result.errors_seen = result.screen.empty() ? 0 : 1;
    result.failed_visibly = result.errors_seen > expected_errors;
    return result;
  }
  std::vector<InputEvent> script = parse_key_script(path.keys);
  // Queued behind all the keys, so the window closes while the card is still being edited.
  if (path.close_at_end) script.push_back(InputEvent::close());
  ErrorWatch backend(std::move(script), expected_errors);
  Console con(backend, test_font());
  // Drive A is the deck itself. The map has to be complete before `files` is built from it.
  DriveMap drives{{'A', work.string()}};
  for (const auto& [letter, dir] : path.drives) drives[letter] = (work / dir).string();
  DosFiles files(drives, host);
  Printer printer(path.pdf_printer
                      ? PrinterSink{PrinterSink::Kind::Pdf, (work / "PRINT.PDF").string()}
                      : PrinterSink{PrinterSink::Kind::File, (work / "PRINTER.PRN").string()});
  kartello::run_program(con, files, printer, 1);
  // Read after the program has ended, so it shows the last state of the text layer, which the
  // tests print when they fail.
  for (const std::string& row : con.text_rows_utf8()) result.screen += row + "\n";
  result.errors_seen = backend.errors_seen();
  result.failed_visibly = backend.stopped_at_error();
  return result;
}

// An empty list gives an empty string, so a test can compare with "" and have the offending names
// in its failure message.
std::string listed(const std::vector<std::string>& names) {
  std::string text;
  for (const std::string& name : names) text += (text.empty() ? "" : ", ") + name;
  return text;
}

// Counts line ends, not lines: "a\r\nb" gives 1, and a lone "\n" is not counted.
int line_count(const std::string& bytes) {
  int lines = 0;
  for (std::size_t at = 0; (at = bytes.find("\r\n", at)) != std::string::npos; at += 2) ++lines;
  return lines;
}

// Appearing or vanishing counts as a change, even for an empty file. After the first test the file
// is in both maps or in neither, so checking `old` is enough before both iterators are read.
bool changed(const FileContents& before, const FileContents& after, const std::string& name) {
  const auto old = before.find(name);
  const auto fresh = after.find(name);
  if ((old == before.end()) != (fresh == after.end())) return true;
  return old != before.end() && old->second != fresh->second;
}

// The same path as arguments for the program run as a process of its own. "PRINT.PDF" and the file
// names in a command are relative, so that process has to be started in `work`. Closing the window
// at the end adds no argument.
std::vector<std::string> binary_arguments(const SavePath& path, const fs::path& work) {
  if (!path.command.empty()) return path.command;
  std::vector<std::string> args = {"--headless", "--keys", path.keys};
  for (const auto& [letter, dir] : path.drives) {
    args.insert(args.end(), {"--drive", std::string(1, letter) + "=" + (work / dir).string()});
  }
  if (path.pdf_printer) args.insert(args.end(), {"--printer-pdf", "PRINT.PDF"});
  return args;
}

// On Linux /dev/shm is normally held in memory, which spares the many small test decks the disk.
// It may be absent or closed to this user, hence both checks; the error code keeps a failed lookup
// from throwing.
fs::path fast_temp_parent() {
  std::error_code error;
  if (fs::is_directory("/dev/shm", error) && ::access("/dev/shm", W_OK) == 0) return "/dev/shm";
  return fs::temp_directory_path();
}

}  // namespace kartello::testing
