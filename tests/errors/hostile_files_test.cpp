// Hostile files in place of the settings file, the item-label file and a
// page: the real program, run headless as a child, must show its error
// screen in good time, never touch a file outside its drive, and save
// through a link that stays inside the drive.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/child_process.h"
#include "support/program.h"

namespace kartello::testing {
namespace {

enum class Kind { Fifo, LinkToDevZero, Directory, LinkOutOfDrive, DanglingLink, LinkInsideDrive };

const char* kind_name(Kind kind) {
  switch (kind) {
    case Kind::Fifo:
      return "FIFO";
    case Kind::LinkToDevZero:
      return "link to /dev/zero";
    case Kind::Directory:
      return "directory";
    case Kind::LinkOutOfDrive:
      return "link out of the drive";
    case Kind::DanglingLink:
      return "dangling link";
    case Kind::LinkInsideDrive:
      return "link inside the drive";
  }
  return "";
}

// One of the program's files and what a run that reaches it looks like.
struct Place {
  const char* file;
  // Reaches the file; for a link inside the drive, also saves it.
  const char* script;
  const char* save_script;
  // The file's content behind a link inside the drive, and what the save
  // leaves there.
  std::string before;
  std::string after;
};

std::string rows_page(const std::string& first_row) {
  std::string bytes = first_row + "\r\n";
  for (int t = 2; t <= 22; ++t) bytes += "\r\n";
  return bytes;
}

std::string labels(const std::string& counters) {
  std::string bytes = counters;
  for (int t = 0; t < 20; ++t) bytes += "\r\n";
  return bytes;
}

std::vector<Place> places() {
  return {
      // A damaged settings file behind the link: choice 1 of the damaged-
      // settings screen writes it anew.
      {"NOVASYS.DEF", "", "1", "A:\\\r\n", reset_settings_bytes()},
      {"KEMO_DAT.DEF", "", "11{ESC}", labels("1\r\n1\r\n"), labels(" 1 \r\n 1 \r\n")},
      {"00000001.B98", "11", "11{RET}abc{RET}{ESC}", rows_page("old"), rows_page("abc")},
  };
}

struct ChildOutcome {
  int status = -1;
  std::vector<std::string> rows;
};

// Runs the program in `dir` with `script` and a time limit.
ChildOutcome run_child(const fs::path& dir, const std::string& script) {
  const fs::path dump = dir / "dump.txt";
  ChildProcess child(
      {KARTELLO_BINARY, "--headless", "--keys", script, "--dump-text", dump.string()}, {}, dir);
  ChildOutcome outcome;
  outcome.status = child.wait_for(std::chrono::seconds(20));
  if (outcome.status < 0) return outcome;  // killed when `child` goes
  std::ifstream in(dump);
  for (std::string line; std::getline(in, line);) outcome.rows.push_back(line);
  return outcome;
}

std::string joined(const std::vector<std::string>& rows) {
  std::string text;
  for (const std::string& row : rows) text += row + "\n";
  return text;
}

bool shows_error_screen(const ChildOutcome& outcome) {
  const std::string text = joined(outcome.rows);
  return text.find("データベースのＤＥＦファイルが") != std::string::npos ||  // start-up
         text.find("【ERROR!】") != std::string::npos ||
         text.find("ディスクが書き込み禁止です。書き込み可にして！") != std::string::npos;
}

TEST(HostileFiles, ErrorScreenInGoodTimeAndNothingOutsideTheDriveTouched) {
  const Kind kinds[] = {Kind::Fifo,           Kind::LinkToDevZero, Kind::Directory,
                        Kind::LinkOutOfDrive, Kind::DanglingLink,  Kind::LinkInsideDrive};
  for (const Place& place : places()) {
    for (const Kind kind : kinds) {
      SCOPED_TRACE(::testing::Message() << kind_name(kind) << " as " << place.file);
      TempDir outside;
      const fs::path secret = outside / "secret";
      write_bytes(secret, place.before);
      fs::permissions(secret, static_cast<fs::perms>(04750));
      TempDir dir;
      prepare_workdir(dir.path());
      const fs::path file = dir / place.file;
      fs::remove(file);
      const fs::path target = dir / "inside" / "target";
      switch (kind) {
        case Kind::Fifo:
          ASSERT_EQ(::mkfifo(file.c_str(), 0644), 0);
          break;
        case Kind::LinkToDevZero:
          fs::create_symlink("/dev/zero", file);
          break;
        case Kind::Directory:
          fs::create_directory(file);
          break;
        case Kind::LinkOutOfDrive:
          fs::create_symlink(secret, file);
          break;
        case Kind::DanglingLink:
          fs::create_symlink(outside / "missing", file);
          break;
        case Kind::LinkInsideDrive:
          fs::create_directory(dir / "inside");
          write_bytes(target, place.before);
          // The target's own bits stay, but never its setuid bit.
          fs::permissions(target, static_cast<fs::perms>(04640));
          fs::create_symlink("inside/target", file);
          break;
      }

      const bool saves = kind == Kind::LinkInsideDrive;
      const ChildOutcome outcome = run_child(dir.path(), saves ? place.save_script : place.script);
      EXPECT_EQ(outcome.status, 0) << "the program did not end in time or failed";
      if (outcome.status != 0) continue;
      if (saves) {
        EXPECT_FALSE(shows_error_screen(outcome)) << joined(outcome.rows);
        EXPECT_TRUE(fs::is_symlink(file)) << "the link stays a link";
        EXPECT_EQ(read_bytes(target), place.after);
        EXPECT_EQ(static_cast<int>(fs::status(target).permissions()), 0640);
      } else {
        EXPECT_TRUE(shows_error_screen(outcome)) << joined(outcome.rows);
      }
      EXPECT_EQ(read_bytes(secret), place.before);
      EXPECT_EQ(static_cast<int>(fs::status(secret).permissions()), 04750);
      EXPECT_EQ(entries_of(outside.path()), std::set<std::string>{"secret"});
      if (kind == Kind::LinkOutOfDrive || kind == Kind::DanglingLink) {
        EXPECT_TRUE(fs::is_symlink(file)) << "not replaced by a copy";
      }
    }
  }
}

}  // namespace
}  // namespace kartello::testing
