/*
 * Builds the files a test run starts from, runs the program and gives back what it left to look
 * at. Byte builders make settings, page and label files in Shift-JIS with CR LF, and write_bytes
 * puts them into a TempDir. From there run_program drives the program in-process with a key script
 * and returns the finished Run, whose console the expect_ functions compare, while run_kartello
 * starts the built binary through the shell and collects its output and exit code. File helpers
 * throw on failure, whereas the screen checks report through gtest and go on.
 */
#include "support/program.h"

#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <stdexcept>
#include <system_error>

#include "platform/key_script.h"
#include "platform/sjis.h"

namespace kartello::testing {

TempDir::TempDir(const fs::path& parent) {
  // mkdtemp writes the chosen name over the six X in place, so the pattern must be a string of its
  // own that can be changed.
  std::string pattern = (parent / "kartello-test-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) {
    throw std::runtime_error("cannot make a temporary directory in " + parent.string());
  }
  path_ = pattern;
}

TempDir::~TempDir() {
  // Every call here takes an error code, since an exception leaving a destructor would end the
  // test program.
  std::error_code ec;
  // A test may have made parts read-only; make them writable so they go.
  for (auto it = fs::recursive_directory_iterator(path_, ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    // The entry is opened up before the iterator steps on, so a locked directory can be entered
    // next. increment sets `ec` anew, so one failed change does not stop the walk.
    fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
  }
  fs::remove_all(path_, ec);
}

std::string read_bytes(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + file.string());
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

void write_bytes(const fs::path& file, std::string_view bytes) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // One check covers both steps: when the open failed, the stream is already in a failed state
  // here.
  if (!out) throw std::runtime_error("cannot write " + file.string());
}

std::set<std::string> entries_of(const fs::path& dir) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) {
    names.insert(entry.path().filename().string());
  }
  return names;
}

std::string sjis_lines(std::initializer_list<std::string_view> utf8_lines) {
  std::string bytes;
  // CR LF is added after the conversion, so callers give each line without its ending.
  for (std::string_view line : utf8_lines) bytes += sjis::lit(line) + "\r\n";
  return bytes;
}

std::string reset_settings_bytes() {
  return sjis_lines({"A:\\", "A", "\\", "None", "Page on", "Yes", " 56 ", " 5 ", " 4 ", "\\"});
}

std::string settings_with(std::string_view KP, std::string_view NP, std::string_view AP) {
  return sjis_lines({"A:\\", "A", "\\", "None", KP, NP, AP, " 5 ", " 4 ", "\\"});
}

void prepare_workdir(const fs::path& dir, long mpage, long page) {
  write_bytes(dir / "NOVASYS.DEF", reset_settings_bytes());
  // Each counter stands between blanks: 1 and 1 give " 1 " and " 1 " on two lines. With the 20
  // empty captions the file has 22 lines.
  std::string labels = " " + std::to_string(mpage) + " \r\n " + std::to_string(page) + " \r\n";
  for (int i = 0; i < 20; ++i) labels += "\r\n";
  write_bytes(dir / "KEMO_DAT.DEF", labels);
}

std::string page_file_bytes(std::initializer_list<std::string_view> utf8_rows) {
  std::string bytes;
  int rows = 0;
  for (std::string_view row : utf8_rows) {
    bytes += sjis::lit(row) + "\r\n";
    ++rows;
  }
  // Fills up to 22 lines: three rows given are followed by 19 empty ones. Rows past 22 would not
  // be cut, so give at most 22.
  for (; rows < 22; ++rows) bytes += "\r\n";
  return bytes;
}

std::string page_with_command(std::string_view command) {
  std::string bytes;
  // `r` counts from 1, so 20 empty lines come before the command. It is not converted: the caller
  // gives the bytes the file is to hold.
  for (int r = 1; r <= 22; ++r) bytes += std::string(r == 21 ? command : "") + "\r\n";
  return bytes;
}

std::string item_label_bytes(long mpage, long page,
                             std::initializer_list<std::string_view> utf8_captions) {
  std::string bytes = " " + std::to_string(mpage) + " \r\n " + std::to_string(page) + " \r\n";
  int captions = 0;
  for (std::string_view caption : utf8_captions) {
    bytes += sjis::lit(caption) + "\r\n";
    ++captions;
  }
  // Brings the captions to 20; the count leaves out the two counter lines above them.
  for (; captions < 20; ++captions) bytes += "\r\n";
  return bytes;
}

void expect_screen(const Run& run, std::initializer_list<std::string_view> utf8_rows) {
  expect_rows(run.con.text_rows_utf8(), utf8_rows);
}

void expect_damaged_settings_screen(const Run& run) {
  expect_screen(run, {"□□□Kartello□□□    Version 4.00  Kartello for Linux", "", "", "", "", "", "",
                      "", "", "", "                                     【！】", "",
                      "                         データベースのＤＥＦファイルが",
                      "                         破壊もしくは見つかりません！！",
                      "                         （新規を除く）新たにＤＥＦファ",
                      "                         ィルを作りますか？", "",
                      "                         　作成＝１　ＤＯＳに戻る＝３"});
}

void expect_rows(const std::vector<std::string>& shown,
                 std::initializer_list<std::string_view> utf8_rows) {
  std::vector<std::string> wanted(utf8_rows.begin(), utf8_rows.end());
  // Rows not given become empty strings, so leftover text lower on the screen fails the test. It
  // also gives both vectors one length for the loop below.
  wanted.resize(shown.size());
  std::string screen;
  for (const std::string& line : shown) screen += line + "\n";
  for (std::size_t row = 0; row < shown.size(); ++row) {
    EXPECT_EQ(shown[row], wanted[row]) << "row " << row << " of the screen:\n" << screen;
  }
}

// Members are built in the order the struct declares them, so `backend` exists before `con` is
// built on it.
Run::Run(std::vector<InputEvent> script, DriveMap drives, PrinterSink sink, HostFs& host)
    : backend(std::move(script)),
      con(backend, test_font()),
      files(std::move(drives), host),
      printer(std::move(sink)) {}

std::string Run::screen() const {
  std::string text;
  for (const std::string& line : con.text_rows_utf8()) text += line + "\n";
  return text;
}

Font& test_font() {
  // Built at the first call and shared by every later Run, so the fonts are not opened anew for
  // each test.
  static Font font;
  return font;
}

std::unique_ptr<Run> run_program(const fs::path& workdir, std::string_view script,
                                 DriveMap extra_drives) {
  RunOptions options;
  options.extra_drives = std::move(extra_drives);
  return run_program(workdir, script, options);
}

std::unique_ptr<Run> run_program(const fs::path& workdir, std::string_view script,
                                 const RunOptions& options) {
  DriveMap drives = options.extra_drives;
  // Set after the extra drives are copied, so the working directory wins over an 'A' among them.
  drives['A'] = workdir.string();
  PrinterSink sink = options.printer.value_or(
      PrinterSink{PrinterSink::Kind::File, (workdir / "PRINTER.PRN").string()});
  auto run = std::make_unique<Run>(parse_key_script(script), std::move(drives), std::move(sink),
                                   options.host != nullptr ? *options.host : real_host_fs());
  // The qualified name calls the program's own run_program, not the helpers of that name here. The
  // Run outlives the call, so tests can read its screen and `end` afterwards.
  run->end = kartello::run_program(run->con, run->files, run->printer, options.random_seed,
                                   options.scan_engine);
  return run;
}

ProgramResult run_kartello(const TempDir& dir, const std::string& args) {
  // Standard error goes to a directory of its own: the pipe carries only standard output, and the
  // tested directory gains no extra file.
  const TempDir errors;
  const fs::path err = errors / "stderr";
  const std::string command = "cd '" + dir.str() + "' && env -u DISPLAY -u WAYLAND_DISPLAY '" +
                              std::string(KARTELLO_BINARY) + "' " + args + " </dev/null 2>'" +
                              err.string() + "'";
  ProgramResult result;
  FILE* pipe = ::popen(command.c_str(), "r");
  // The result still has its starting exit code of -1 here, which tells a failed start from a
  // program that exited with 0.
  if (!pipe) return result;
  char buffer[4096];
  std::size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) result.out.append(buffer, n);
  const int status = ::pclose(pipe);
  result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  // The redirection belongs to the command after `&&`, so when the `cd` fails there is no such
  // file and `err` stays empty.
  if (fs::exists(err)) result.err = read_bytes(err);
  return result;
}

}  // namespace kartello::testing
