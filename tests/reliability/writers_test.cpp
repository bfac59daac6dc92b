// Several writers and readers of one deck at once, and kills of a commit of
// several files, with the real program.

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "platform/deck_lock.h"
#include "platform/failing_host_fs.h"
#include "platform/host_fs.h"
#include "platform/multi_file_commit.h"
#include "support/program.h"

namespace kartello {
namespace {

using std::chrono::microseconds;
using std::chrono::steady_clock;
using testing::read_bytes;
using testing::TempDir;
using testing::write_bytes;
namespace fs = std::filesystem;

// A program started in a directory with its standard error in `err`.
class Started {
 public:
  Started(const std::vector<std::string>& argv, const fs::path& dir, const fs::path& err = {}) {
    std::vector<char*> args;
    for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    pid_ = ::fork();
    if (pid_ != 0) return;
    if (::chdir(dir.c_str()) != 0) ::_exit(126);
    const int null_fd = ::open("/dev/null", O_RDWR);
    ::dup2(null_fd, STDIN_FILENO);
    ::dup2(null_fd, STDOUT_FILENO);
    const int err_fd =
        err.empty() ? null_fd : ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::dup2(err_fd, STDERR_FILENO);
    for (int fd = 3; fd < 256; ++fd) ::close(fd);
    ::execv(args[0], args.data());
    ::_exit(127);
  }
  ~Started() {
    if (!reaped_) {
      ::kill(pid_, SIGKILL);
      wait();
    }
  }
  void kill() { ::kill(pid_, SIGKILL); }
  int wait() {
    int status = 0;
    ::waitpid(pid_, &status, 0);
    reaped_ = true;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  bool running() {
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) != pid_) return true;
    reaped_ = true;
    return false;
  }

 private:
  pid_t pid_ = -1;
  bool reaped_ = false;
};

int run(const std::vector<std::string>& argv, const fs::path& dir, const fs::path& err = {}) {
  return Started(argv, dir, err).wait();
}

// `count` cards of one row each, "name 1", "name 2", ..., numbered by the
// import.
std::string cards_csv(const std::string& name, int count) {
  std::string csv = "row1";
  for (int row = 2; row <= 20; ++row) csv += ",row" + std::to_string(row);
  csv += "\n";
  for (int i = 1; i <= count; ++i)
    csv += name + " " + std::to_string(i) + std::string(19, ',') + "\n";
  return csv;
}

// A deck of `cards` cards (pages 1 to `cards`) in `dir`, laid out by an
// import.
void make_deck(const fs::path& dir, int cards) {
  testing::prepare_workdir(dir, 1, 1);
  write_bytes(dir / "first.csv", cards_csv("first", cards));
  ASSERT_EQ(run({KARTELLO_BINARY, "import", "--data", ".", "first.csv", "--replace"}, dir), 0);
}

long mpage_of(const fs::path& dir) { return std::stol(read_bytes(dir / "KEMO_DAT.DEF")); }

// The page files that hold a card.
int cards_in(const fs::path& dir) {
  int cards = 0;
  for (const auto& entry : fs::directory_iterator(dir)) {
    if (entry.path().extension() == ".B98" && fs::file_size(entry.path()) > 44) ++cards;
  }
  return cards;
}

std::vector<std::string> import_args(const std::string& file, bool wait) {
  std::vector<std::string> args = {KARTELLO_BINARY, "import", "--data", ".", file, "--append"};
  if (wait) args.push_back("--wait");
  return args;
}

// A child process that takes the lock of `dir` and keeps it until killed;
// its pid once it holds it, or -1.
pid_t fork_lock_holder(const std::string& dir) {
  int ready[2];
  if (::pipe(ready) != 0) return -1;
  const pid_t holder = ::fork();
  if (holder == 0) {
    const DeckLock hold(dir, DeckLock::Wait::No);
    const char byte = hold.held() ? 'y' : 'n';
    if (::write(ready[1], &byte, 1) != 1) ::_exit(1);
    for (;;) ::pause();
  }
  ::close(ready[1]);
  char byte = 0;
  const bool held = holder > 0 && ::read(ready[0], &byte, 1) == 1 && byte == 'y';
  ::close(ready[0]);
  if (held) return holder;
  if (holder < 0) return -1;
  ::kill(holder, SIGKILL);
  ::waitpid(holder, nullptr, 0);
  return -1;
}

TEST(Writers, TwoImportsAtOnceLoseNothing) {
  for (const bool wait : {false, true}) {
    SCOPED_TRACE(wait ? "--wait" : "without --wait");
    TempDir dir;
    make_deck(dir.path(), 1);
    write_bytes(dir / "a.csv", cards_csv("a", 300));
    write_bytes(dir / "b.csv", cards_csv("b", 300));
    Started a(import_args("a.csv", wait), dir.path(), dir / "a.err");
    Started b(import_args("b.csv", wait), dir.path(), dir / "b.err");
    const int a_exit = a.wait();
    const int b_exit = b.wait();
    int imported = 0;
    for (const auto& [exit, err] : {std::pair{a_exit, "a.err"}, std::pair{b_exit, "b.err"}}) {
      if (exit == 0) {
        ++imported;
        continue;
      }
      // The one refused says so, names the holder, and points to --wait.
      EXPECT_FALSE(wait);
      EXPECT_EQ(exit, 75);
      const std::string message = read_bytes(dir / err);
      EXPECT_NE(message.find("is in use by "), std::string::npos) << message;
      EXPECT_NE(message.find("--wait"), std::string::npos) << message;
    }
    EXPECT_GE(imported, 1);
    EXPECT_EQ(mpage_of(dir.path()), 1 + 300 * imported);
    EXPECT_EQ(cards_in(dir.path()), 1 + 300 * imported);
  }
}

// The program holds the deck from the data menu down; a second program or
// an import meanwhile is refused, and the program's own deck stays whole.
TEST(Writers, TheRunningProgramKeepsOtherWritersOut) {
  TempDir dir;
  make_deck(dir.path(), 3);
  write_bytes(dir / "more.csv", cards_csv("more", 5));
  // The program on its card screen, in a process of its own, the way a user
  // leaves it open in another terminal.
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t program = ::fork();
  if (program == 0) {
    ::close(ready[0]);
    const int null_fd = ::open("/dev/null", O_RDWR);
    ::dup2(null_fd, STDOUT_FILENO);
    ::dup2(null_fd, STDERR_FILENO);
    // A run of the program ends with its key script, so after one that
    // entered the card screen a hold of the same lock stands in for the
    // program left open there.
    auto entered = testing::run_program(dir.path(), "11");
    const DeckLock hold(dir.str(), DeckLock::Wait::No);
    const char byte = hold.held() ? 'y' : 'n';
    if (::write(ready[1], &byte, 1) != 1) ::_exit(1);
    for (;;) ::pause();
  }
  ::close(ready[1]);
  char byte = 0;
  ASSERT_EQ(::read(ready[0], &byte, 1), 1);
  ASSERT_EQ(byte, 'y');
  ::close(ready[0]);

  EXPECT_EQ(run({KARTELLO_BINARY, "import", "--data", ".", "more.csv", "--append"}, dir.path(),
                dir / "import.err"),
            75);
  EXPECT_EQ(mpage_of(dir.path()), 3);
  // A second program gets no further than the data menu.
  const auto second = testing::run_program(dir.path(), "11");
  EXPECT_NE(second->screen().find("他のプログラムがデータを使用中です！"), std::string::npos)
      << second->screen();
  EXPECT_NE(second->screen().find("process " + std::to_string(program)), std::string::npos)
      << second->screen();
  ::kill(program, SIGKILL);
  ::waitpid(program, nullptr, 0);
  // Once it is gone, both get in.
  EXPECT_EQ(run({KARTELLO_BINARY, "import", "--data", ".", "more.csv", "--append"}, dir.path()), 0);
  EXPECT_EQ(mpage_of(dir.path()), 8);
  const auto third = testing::run_program(dir.path(), "11");
  EXPECT_EQ(third->screen().find("他のプログラムがデータを使用中です！"), std::string::npos);
}

// The settings are written under the working directory's lock: a save
// while another process holds it is refused with the message, and the
// settings file stays as it was.
TEST(Writers, TheSettingsSaveIsRefusedWhileAnotherWriterHoldsTheDirectory) {
  TempDir dir;
  testing::prepare_workdir(dir.path(), 1, 1);
  const std::string settings = read_bytes(dir / "NOVASYS.DEF");
  const pid_t holder = fork_lock_holder(dir.str());
  ASSERT_GT(holder, 0);
  const auto refused = testing::run_program(dir.path(), "44{RET}y");
  EXPECT_NE(refused->screen().find("他のプログラムがデータを使用中です！"), std::string::npos)
      << refused->screen();
  EXPECT_EQ(read_bytes(dir / "NOVASYS.DEF"), settings);
  ::kill(holder, SIGKILL);
  ::waitpid(holder, nullptr, 0);
}

// Every export during an import holds the cards of before or of after.
TEST(Writers, AnExportDuringAnImportSeesItWholeOrNotAtAll) {
  TempDir dir;
  make_deck(dir.path(), 50);
  write_bytes(dir / "more.csv", cards_csv("more", 1500));
  Started import(import_args("more.csv", false), dir.path());
  int exports = 0;
  std::vector<std::size_t> seen;
  do {
    const fs::path out = dir / ("out" + std::to_string(exports) + ".csv");
    ASSERT_EQ(run({KARTELLO_BINARY, "export", "--data", ".", "-o", out.string()}, dir.path()), 0);
    const std::string csv = read_bytes(out);
    // The header and one line a card.
    seen.push_back(static_cast<std::size_t>(std::count(csv.begin(), csv.end(), '\n')) - 1);
    fs::remove(out);
    ++exports;
  } while (import.running());
  for (const std::size_t cards : seen) {
    EXPECT_TRUE(cards == 50 || cards == 1550) << cards << " cards";
  }
  EXPECT_EQ(cards_in(dir.path()), 1550);
  std::cout << "[ writers  ] " << exports << " exports during one import\n";
}

// An import killed in its rename phase, left as the kill leaves the disk:
// an export beside it exports the deck of after, whole, as the next writer
// would make it.
TEST(Writers, AnExportAfterAnImportKilledWhileRenamingSeesTheNewDeckWhole) {
  TempDir old_deck;
  TempDir new_deck;
  make_deck(old_deck.path(), 2);
  make_deck(new_deck.path(), 5);
  const auto exported = [](const fs::path& dir) {
    const fs::path out = dir / "out.csv";
    EXPECT_EQ(run({KARTELLO_BINARY, "export", "--data", ".", "-o", out.string()}, dir), 0);
    std::string csv = read_bytes(out);
    fs::remove(out);
    return csv;
  };
  const std::string before = exported(old_deck.path());
  const std::string after = exported(new_deck.path());
  ASSERT_NE(before, after);
  // The change from the old deck to the new one, stopped after its first
  // rename as a kill would stop it.
  TempDir killed;
  testing::FailingHostFs host;
  bool copied = false;
  host.after_each(testing::HostOp::RenamePath, [&] {
    if (std::exchange(copied, true)) return;
    for (const auto& entry : fs::directory_iterator(old_deck.path())) {
      fs::copy(entry.path(), killed.path() / entry.path().filename());
    }
  });
  {
    MultiFileCommit commit(old_deck.str(), host);
    for (const auto& entry : fs::directory_iterator(new_deck.path())) {
      const std::string name = entry.path().filename().string();
      if (name.ends_with(".B98") || name == "KEMO_DAT.DEF") {
        commit.stage(name, read_bytes(entry.path()), 1);
      }
    }
    commit.commit(1);
  }
  ASSERT_TRUE(copied);
  ASSERT_GT(fs::file_size(killed / MultiFileCommit::kJournalName), 0u);
  EXPECT_EQ(exported(killed.path()), after);
  EXPECT_FALSE(fs::exists(killed / MultiFileCommit::kJournalName));
}

// Kills of an import, most of them late, where it renames; then one more
// start of the program, which takes the lock and completes or discards the
// journal; in every other trial an export first, which must see the deck
// whole. The deck holds the cards of before or every card of after.
TEST(Writers, AKilledImportAndTheNextStartLeaveTheDeckWhollyOldOrNew) {
  constexpr int kCards = 400;
  const auto took = [&] {
    TempDir dir;
    make_deck(dir.path(), 2);
    write_bytes(dir / "more.csv", cards_csv("more", kCards));
    const auto start = steady_clock::now();
    EXPECT_EQ(run(import_args("more.csv", false), dir.path()), 0);
    return std::chrono::duration_cast<microseconds>(steady_clock::now() - start);
  }();
  std::mt19937 random(21);
  std::uniform_int_distribution<long> moment(took.count() * 7 / 10, took.count() * 21 / 20);
  int old_ones = 0;
  int new_ones = 0;
  int renaming = 0;  // kills that left a whole journal: in the rename phase
  for (int trial = 0; trial < 20; ++trial) {
    const microseconds delay(moment(random));
    SCOPED_TRACE("killed after " + std::to_string(delay.count()) + " us");
    TempDir dir;
    make_deck(dir.path(), 2);
    write_bytes(dir / "more.csv", cards_csv("more", kCards));
    {
      Started import(import_args("more.csv", false), dir.path());
      std::this_thread::sleep_for(delay);
      import.kill();
      import.wait();
    }
    if (fs::exists(dir / MultiFileCommit::kJournalName) &&
        fs::file_size(dir / MultiFileCommit::kJournalName) > 0) {
      ++renaming;
    }
    if (trial % 2 == 1) {
      // First a reader beside it, which takes no lock and sees the deck
      // whole: it completes a whole journal that the killed import left.
      const fs::path out = dir / "out.csv";
      ASSERT_EQ(run({KARTELLO_BINARY, "export", "--data", ".", "-o", out.string()}, dir.path()), 0);
      const std::string csv = read_bytes(out);
      fs::remove(out);
      const auto exported = std::count(csv.begin(), csv.end(), '\n') - 1;
      EXPECT_TRUE(exported == 2 || exported == 2 + kCards) << exported << " cards exported";
    }
    // The next start: the data menu takes the lock.
    const auto next = testing::run_program(dir.path(), "11");
    EXPECT_FALSE(fs::exists(dir / MultiFileCommit::kJournalName));
    for (const auto& entry : fs::directory_iterator(dir.path())) {
      const std::string name = entry.path().filename().string();
      EXPECT_FALSE(is_staged_name(name)) << name;
    }
    const long mpage = mpage_of(dir.path());
    const int cards = cards_in(dir.path());
    if (mpage == 2) {
      EXPECT_EQ(cards, 2);
      ++old_ones;
    } else {
      EXPECT_EQ(mpage, 2 + kCards);
      EXPECT_EQ(cards, 2 + kCards);
      ++new_ones;
    }
  }
  std::cout << "[ writers  ] killed imports: " << old_ones << " left the old deck, " << new_ones
            << " the new one, " << renaming << " a whole journal\n";
}

// The refusal stands whole over the data menu: the bar, the holder with its
// state, and the key prompt, with none of the sub-menu left under them.
TEST(Writers, TheRefusalNamesAStoppedHolderWhole) {
  TempDir dir;
  testing::prepare_workdir(dir.path(), 1, 1);
  const pid_t holder = fork_lock_holder(dir.str());
  ASSERT_GT(holder, 0);
  ::kill(holder, SIGSTOP);
  siginfo_t info{};
  ASSERT_EQ(::waitid(P_PID, holder, &info, WSTOPPED | WNOWAIT), 0);
  const auto refused = testing::run_program(dir.path(), "11");
  // The holder's state comes before its command line, the long part a
  // narrow row cuts.
  const std::string holder_row = refused->row(1);
  EXPECT_EQ(holder_row.rfind("process " + std::to_string(holder) + ", stopped (", 0), 0)
      << holder_row;
  testing::expect_screen(
      *refused, {"□□□Kartello□□□    Version 4.00  Kartello for Linux", holder_row, "", "", "", "",
                 "", "", "", "", "", "", "                 他のプログラムがデータを使用中です！",
                 "", "                 何かキーを押して下さい。",
                 "                                   データ閲覧　　　＝５", "",
                 "                                   メインメニュー　＝０"});
  ::kill(holder, SIGKILL);
  ::waitpid(holder, nullptr, 0);
}

}  // namespace
}  // namespace kartello
