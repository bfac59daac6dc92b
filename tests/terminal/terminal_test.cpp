// The real program in a real terminal: a detached tmux session of 80x25,
// keys sent with send-keys, the pane read back with capture-pane.

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <thread>

#include "platform/deck_lock.h"
#include "platform/sjis.h"
#include "support/program.h"
#include "support/shell_command.h"

namespace kartello::testing {
namespace {

using namespace std::chrono_literals;

// How the pane runs the program: from a script that outlives a hangup and
// writes the exit status to the file "status", or typed into an interactive
// shell, which passes a hangup on to its jobs as another SIGHUP.
enum class Shell { Script, Interactive };

struct PaneOptions {
  Shell shell = Shell::Script;
  std::string environment = "LC_ALL=C.UTF-8";  // variables for the program
  std::string backend = "--terminal";
};

// The bytes of `file`, or "" when it cannot be read (yet).
std::string bytes_if_there(const fs::path& file) {
  try {
    return read_bytes(file);
  } catch (const std::runtime_error&) {
    return {};
  }
}

// True once process `pid` has ended (a zombie nobody reaps counts as ended).
bool ended_within(const std::string& pid, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < deadline) {
    const std::string stat = bytes_if_there(fs::path("/proc") / pid / "stat");
    if (stat.empty() || stat.substr(stat.rfind(')') + 2, 1) == "Z") return true;
    std::this_thread::sleep_for(50ms);
  }
  return false;
}

// Whether the leak checker of the sanitizers runs at the program's exit.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kLeakChecked = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kLeakChecked = true;
#else
constexpr bool kLeakChecked = false;
#endif
#else
constexpr bool kLeakChecked = false;
#endif

// One tmux server of its own, so that tests running side by side never meet.
class TmuxSession {
 public:
  TmuxSession(const fs::path& workdir, int cols, int rows, const std::string& program_args,
              const PaneOptions& options = {}) {
    static int counter = 0;
    workdir_ = workdir;
    socket_ = "kartello-test-" + std::to_string(getpid()) + "-" + std::to_string(++counter);
    const Shell shell = options.shell;
    const std::string program = "echo $$ > pid; " + options.environment + " " +
                                shell_quoted(KARTELLO_BINARY) + " " + options.backend + " " +
                                program_args;
    // After the program the shell reports its exit status and the terminal
    // modes, so that the test sees the terminal was given back.
    const std::string inner =
        "trap '' HUP; " + program +
        "; s=$?; echo $s > status; echo exit=$s; stty -a | tr ' ' '\\n' | grep -x -- "
        "'-\\?icanon\\|-\\?echo'; sleep 60";
    const std::string pane = shell == Shell::Script ? "sh -c " + shell_quoted(inner)
                                                    : std::string("bash --norc --noprofile -i");
    started_ = std::system((tmux() + " new-session -d -x " + std::to_string(cols) + " -y " +
                            std::to_string(rows) + " -c " + shell_quoted(workdir.string()) + " " +
                            shell_quoted(pane))
                               .c_str()) == 0;
    if (started_ && shell == Shell::Interactive) {
      send(program, true);
      send("Enter");
    }
  }
  // Closes the terminal, and sees the program end with it: a program that
  // outlives its terminal would spin on unseen, and is a fault. Under the
  // leak checker a hangup's SIGCONT can cancel the stop that the checker's
  // tracer waits for at exit, a race of the checker alone: there the program
  // is only ended.
  ~TmuxSession() {
    const std::string program = program_of_pane();
    std::system((tmux() + " kill-server 2>/dev/null").c_str());
    if (program.empty() || ended_within(program, 30s)) return;
    std::system(("kill -KILL " + program).c_str());
    if (!kLeakChecked) {
      ADD_FAILURE() << "the program (process " << program
                    << ") did not end when its terminal closed";
    }
  }
  bool started() const { return started_; }

  std::string pane() const { return run_command(tmux() + " capture-pane -p").output; }
  // The pane with the escape sequences of its colours and attributes.
  std::string coloured_pane() const { return run_command(tmux() + " capture-pane -e -p").output; }
  // A tmux format of the pane, such as "#{cursor_flag}".
  std::string display(const std::string& format) const {
    std::string shown = run_command(tmux() + " display -p " + shell_quoted(format)).output;
    if (shown.ends_with('\n')) shown.pop_back();
    return shown;
  }
  // Waits until `format` reads `value`; what it read last either way.
  std::string wait_for_display(const std::string& format, const std::string& value,
                               std::chrono::milliseconds timeout = 10s) const {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    std::string shown = display(format);
    while (shown != value && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(50ms);
      shown = display(format);
    }
    return shown;
  }
  // `text` pasted as a terminal pastes: bracketed when the program asked.
  void paste(const std::string& text) const {
    const fs::path buffer =
        fs::temp_directory_path() / (socket_ + "-paste-" + std::to_string(++pastes_));
    write_bytes(buffer, text);
    std::system((tmux() + " load-buffer " + shell_quoted(buffer.string()) + " && " + tmux() +
                 " paste-buffer -p -d")
                    .c_str());
    fs::remove(buffer);
  }
  // Keys in tmux's names (Enter, Escape, F1) or, with `literal`, text.
  void send(const std::string& keys, bool literal = false) const {
    std::system((tmux() + " send-keys " + (literal ? "-l " : "") + shell_quoted(keys)).c_str());
  }
  // Every byte the program writes to the terminal from now on, into `file`.
  void record(const fs::path& file) const {
    std::system(
        (tmux() + " pipe-pane -o " + shell_quoted("cat > " + shell_quoted(file.string()))).c_str());
  }
  // The pane goes as when the connection drops: the terminal hangs up.
  void kill_session() const { std::system((tmux() + " kill-session").c_str()); }
  void resize(int cols, int rows) const {
    std::system(
        (tmux() + " resize-window -x " + std::to_string(cols) + " -y " + std::to_string(rows))
            .c_str());
  }
  // Waits until the pane shows `text`; the last pane either way.
  std::string wait_for(const std::string& text, std::chrono::milliseconds timeout = 10s) const {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    std::string shown;
    while (std::chrono::steady_clock::now() < deadline) {
      shown = pane();
      if (shown.find(text) != std::string::npos) break;
      std::this_thread::sleep_for(50ms);
    }
    return shown;
  }

 private:
  std::string tmux() const { return "tmux -L " + socket_; }
  // The program the pane's shell started, while it runs.
  std::string program_of_pane() const {
    std::string shell = bytes_if_there(workdir_ / "pid");
    shell = shell.substr(0, shell.find('\n'));
    if (shell.empty()) return {};
    return run_command("pgrep -x -P " + shell + " kartello | head -1 | tr -d '\\n'").output;
  }
  fs::path workdir_;
  std::string socket_;
  bool started_ = false;
  mutable int pastes_ = 0;
};

bool contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// The foreground colour (30 to 37) that the escape sequences of `coloured`
// set last before `word` on its line; -1 for the terminal's own.
int foreground_before(const std::string& coloured, const std::string& word) {
  const std::size_t at = coloured.find(word);
  if (at == std::string::npos) return -2;
  const std::size_t line = coloured.rfind('\n', at);
  int colour = -1;
  for (std::size_t i = line == std::string::npos ? 0 : line; i < at; ++i) {
    if (coloured.compare(i, 2, "\x1b[") != 0) continue;
    const std::size_t end = coloured.find('m', i);
    std::istringstream params(coloured.substr(i + 2, end - i - 2));
    for (std::string param; std::getline(params, param, ';');) {
      const int value = param.empty() ? 0 : std::atoi(param.c_str());
      if (value == 0 || value == 39) colour = -1;
      if (value >= 30 && value <= 37) colour = value;
    }
  }
  return colour;
}

// From the main menu to the card screen in entry mode.
bool open_card_screen(TmuxSession& tmux) {
  if (!contains(tmux.wait_for("終了"), "終了")) return false;
  tmux.send("1");
  tmux.wait_for("データ入力　　　＝１");
  tmux.send("1");
  return contains(tmux.wait_for("PAGE = 1"), "PAGE = 1");
}

// Opens the card screen and types `row` into its first row. The row is
// confirmed once the cursor is hidden again.
bool type_first_row(TmuxSession& tmux, const std::string& row) {
  if (!open_card_screen(tmux)) return false;
  tmux.send("Enter");
  tmux.send(row, true);
  tmux.send("Enter");
  return contains(tmux.wait_for(row), row) && tmux.wait_for_display("#{cursor_flag}", "0") == "0";
}

class TerminalTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::system("command -v tmux >/dev/null 2>&1") != 0) GTEST_SKIP() << "tmux is missing";
  }
};

TEST_F(TerminalTest, MenusCardRowAndLabelRowInTmux) {
  TempDir dir;
  TmuxSession tmux(dir.path(), 80, 25, "");
  ASSERT_TRUE(tmux.started());
  // A first run: the damaged-settings screen, "1" creates the settings.
  std::string pane = tmux.wait_for("作成＝１");
  ASSERT_TRUE(contains(pane, "作成＝１")) << pane;
  tmux.send("1");
  pane = tmux.wait_for("終了");
  for (const char* caption :
       {"データ入力関係　＝１", "情報表示　　　　＝２", "印刷関係　　　　＝３",
        "初期設定　　　　＝４", "終了　　　　　　＝９"}) {
    EXPECT_TRUE(contains(pane, caption)) << caption << "\n" << pane;
  }
  EXPECT_TRUE(contains(pane, "Kartello")) << pane;
  tmux.send("1");
  ASSERT_TRUE(contains(tmux.wait_for("データ入力　　　＝１"), "データ入力　　　＝１"));
  tmux.send("1");
  ASSERT_TRUE(contains(tmux.wait_for("PAGE = 1"), "PAGE = 1"));
  tmux.send("Enter");
  tmux.send("abc 漢字", true);
  tmux.send("Enter");
  pane = tmux.wait_for("abc 漢字");
  EXPECT_TRUE(contains(pane, "abc 漢字")) << pane;
  // The label row: the first six characters of each label.
  EXPECT_TRUE(contains(pane, "Copy   Delete Gload  Jump   Kensak")) << pane;
  // ESC saves the page and shows the main menu; "9" ends the program.
  tmux.send("Escape");
  ASSERT_TRUE(contains(tmux.wait_for("終了　　　　　　＝９"), "終了　　　　　　＝９"));
  tmux.send("9");
  pane = tmux.wait_for("exit=");
  EXPECT_TRUE(contains(pane, "exit=0")) << pane;
  // The terminal is given back in its cooked mode, and the full screen left.
  pane = tmux.wait_for("icanon");
  EXPECT_TRUE(contains(pane, "\nicanon") || pane.starts_with("icanon")) << pane;
  EXPECT_TRUE(contains(pane, "\necho")) << pane;
  EXPECT_FALSE(contains(pane, "データ入力関係")) << pane;
  const std::string page = read_bytes(dir / "00000001.B98");
  EXPECT_TRUE(contains(page, "abc " + sjis::lit("漢字"))) << page;
}

// SIGTERM and SIGHUP end the program as closing the window does: the card
// screen saves its page, and the terminal is given back.
TEST_F(TerminalTest, TermAndHangUpOnTheCardScreenSaveThePageAndRestoreTheTerminal) {
  for (const char* signal_name : {"TERM", "HUP"}) {
    SCOPED_TRACE(signal_name);
    TempDir dir;
    prepare_workdir(dir.path());
    TmuxSession tmux(dir.path(), 80, 25, "");
    ASSERT_TRUE(tmux.started());
    ASSERT_TRUE(type_first_row(tmux, "kept"));
    // The pane's shell wrote its pid; the program is its only child.
    const std::string shell_pid = read_bytes(dir / "pid");
    ASSERT_FALSE(shell_pid.empty());
    std::system(
        ("pkill -" + std::string(signal_name) + " -P " + shell_pid.substr(0, shell_pid.find('\n')))
            .c_str());
    const std::string pane = tmux.wait_for("icanon");
    EXPECT_TRUE(contains(pane, "exit=0")) << pane;
    EXPECT_TRUE(contains(pane, "\nicanon")) << pane;
    EXPECT_TRUE(contains(read_bytes(dir / "00000001.B98"), "kept"));
  }
}

// The pid of the program the pane's shell started; empty when none.
std::string program_pid(const fs::path& dir) {
  const std::string shell_pid = read_bytes(dir / "pid");
  if (shell_pid.empty()) return {};
  return run_command("pgrep -P " + shell_pid.substr(0, shell_pid.find('\n')) + " | tr -d '\\n'")
      .output;
}

bool has_temporary_file(const fs::path& dir) {
  for (const std::string& name : entries_of(dir)) {
    if (name.starts_with(".kartello-")) return true;
  }
  return false;
}

// Whatever way a session ends (signals close together, a hangup), the close
// saves the confirmed row once, lets that save finish, and the program ends.
// When the save fails after a hangup nobody can see an error screen: the
// program ends with a failure status.
TEST_F(TerminalTest, EverySequenceOfHangupsAndSignalsSavesTheRowOnceAndEnds) {
  struct Case {
    const char* name;
    Shell shell;
    std::vector<std::string> steps;  // "hangup", or a signal for the program
    bool failing_save;
    int status;  // -1: no shell is left to see it
  };
  const Case cases[] = {
      {"SIGHUP", Shell::Script, {"HUP"}, false, 0},
      {"two SIGHUPs at once", Shell::Script, {"HUP", "HUP"}, false, 0},
      {"hangup then SIGHUP", Shell::Script, {"hangup", "HUP"}, false, 0},
      {"SIGHUP from the shell and from the kernel", Shell::Interactive, {"hangup"}, false, -1},
      {"SIGTERM plus SIGHUP", Shell::Script, {"TERM", "HUP"}, false, 0},
      {"SIGQUIT", Shell::Script, {"QUIT"}, false, 0},
      {"hangup with a failing save", Shell::Script, {"hangup"}, true, 1},
      {"SIGHUP with a failing save", Shell::Script, {"HUP"}, true, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    prepare_workdir(dir.path());
    TmuxSession tmux(dir.path(), 80, 25, "", {.shell = c.shell});
    ASSERT_TRUE(tmux.started());
    ASSERT_TRUE(type_first_row(tmux, "kept"));
    const std::string pid = program_pid(dir.path());
    ASSERT_FALSE(pid.empty());
    if (c.failing_save) {
      // A directory where the page file goes: the page cannot be written.
      fs::remove(dir / "00000001.B98");
      fs::create_directory(dir / "00000001.B98");
    }
    for (const std::string& step : c.steps) {
      if (step == "hangup") {
        tmux.kill_session();
      } else {
        std::system(("kill -" + step + " " + pid).c_str());
      }
    }
    ASSERT_TRUE(ended_within(pid, 10s)) << "the program is still running";
    if (c.status >= 0) {
      std::string status;
      for (int i = 0; i < 100 && status.empty(); ++i, std::this_thread::sleep_for(50ms)) {
        status = bytes_if_there(dir / "status");
      }
      EXPECT_EQ(status, std::to_string(c.status) + "\n");
    }
    if (!c.failing_save) {
      EXPECT_TRUE(contains(read_bytes(dir / "00000001.B98"), "kept"));
    }
    EXPECT_FALSE(has_temporary_file(dir.path()));
    if (c.status >= 0 && c.steps.front() != "hangup") {
      EXPECT_EQ(tmux.display("#{alternate_on}"), "0") << "the full screen was left";
    }
  }
}

// Processor time (user and system) the process has used, in clock ticks.
long cpu_ticks(const std::string& pid) {
  const std::string stat = read_bytes(fs::path("/proc") / pid / "stat");
  // The fields after the command name, which is in parentheses.
  std::istringstream fields(stat.substr(stat.rfind(')') + 2));
  std::string field;
  long ticks = 0;
  for (int i = 3; i <= 15 && fields >> field; ++i) {
    if (i >= 14) ticks += std::stol(field);
  }
  return ticks;
}

// When the save of a close fails, the error screen shows and the program
// waits for a key there as on any screen: it does not spin, and it answers.
TEST_F(TerminalTest, AfterATermWhoseSaveFailsTheErrorScreenWaitsForKeys) {
  TempDir dir;
  prepare_workdir(dir.path());
  TmuxSession tmux(dir.path(), 80, 25, "");
  ASSERT_TRUE(tmux.started());
  ASSERT_TRUE(open_card_screen(tmux));
  // A directory where the page file goes: the page cannot be written.
  fs::remove(dir / "00000001.B98");
  fs::create_directory(dir / "00000001.B98");
  const std::string shell_pid = read_bytes(dir / "pid");
  const std::string pid =
      run_command("pgrep -P " + shell_pid.substr(0, shell_pid.find('\n')) + " | tr -d '\\n'")
          .output;
  ASSERT_FALSE(pid.empty());
  std::system(("kill -TERM " + pid).c_str());
  ASSERT_TRUE(contains(tmux.wait_for("ERROR"), "ERROR"));
  const long before = cpu_ticks(pid);
  std::this_thread::sleep_for(2s);
  // A spinning wait would use all of the two seconds.
  EXPECT_LT(cpu_ticks(pid) - before, sysconf(_SC_CLK_TCK) / 2);
  tmux.send("1");
  ASSERT_TRUE(contains(tmux.wait_for("終了　　　　　　＝９"), "終了　　　　　　＝９"));
  tmux.send("9");
  EXPECT_TRUE(contains(tmux.wait_for("exit="), "exit=0"));
}

// A display that is set but cannot be reached (an old X forward inherited
// through tmux) leaves the terminal to the program.
TEST_F(TerminalTest, WithoutAFlagADeadDisplayFallsBackToTheTerminal) {
  TempDir dir;
  prepare_workdir(dir.path());
  TmuxSession tmux(dir.path(), 80, 25, "",
                   {.environment = "LC_ALL=C.UTF-8 DISPLAY=:97 WAYLAND_DISPLAY=", .backend = ""});
  ASSERT_TRUE(tmux.started());
  EXPECT_TRUE(open_card_screen(tmux)) << tmux.pane();
}

// Text pasted decomposed (か then the combining voiced mark) is stored as
// the one Shift-JIS character it stands for.
TEST_F(TerminalTest, DecomposedTextIsStoredComposed) {
  TempDir dir;
  prepare_workdir(dir.path());
  TmuxSession tmux(dir.path(), 80, 25, "");
  ASSERT_TRUE(tmux.started());
  ASSERT_TRUE(open_card_screen(tmux));
  tmux.send("Enter");
  tmux.send("\u304b\u3099\u30cf\u309a", true);
  tmux.send("Enter");
  ASSERT_TRUE(contains(tmux.wait_for("がパ"), "がパ")) << tmux.pane();
  tmux.send("Escape");
  ASSERT_TRUE(contains(tmux.wait_for("終了　　　　　　＝９"), "終了　　　　　　＝９"));
  EXPECT_TRUE(contains(read_bytes(dir / "00000001.B98"), sjis::lit("がパ") + "\r\n"));
}

// A locale whose character set cannot show Japanese stops at start with a
// message; a UTF-8 terminal would otherwise be the wrong guess.
TEST_F(TerminalTest, ALocaleWithoutJapaneseStopsWithAMessage) {
  for (const char* locale : {"LANG=C LC_ALL=", "LC_ALL=C"}) {
    SCOPED_TRACE(locale);
    TempDir dir;
    prepare_workdir(dir.path());
    TmuxSession tmux(dir.path(), 80, 25, "", {.environment = locale});
    ASSERT_TRUE(tmux.started());
    const std::string pane = tmux.wait_for("exit=");
    EXPECT_TRUE(contains(pane, "LANG=C.UTF-8")) << pane;
    EXPECT_TRUE(contains(pane, "exit=1")) << pane;
  }
}

// The characters of an EUC-JP string as (lead byte, length) steps; escape
// sequences and ASCII are single bytes.
std::vector<unsigned char> euc_jp_leads(const std::string& bytes) {
  std::vector<unsigned char> leads;
  for (std::size_t i = 0; i < bytes.size();) {
    const auto lead = static_cast<unsigned char>(bytes[i]);
    leads.push_back(lead);
    i += lead == 0x8F ? 3 : lead >= 0x8E ? 2 : 1;
  }
  return leads;
}

// Japanese users of older terminals run EUC-JP: the program writes in it,
// and draws its frames in ASCII, which such a terminal shows in one cell.
TEST_F(TerminalTest, AnEucJpLocaleGetsEucJpBytes) {
  TempDir locales;
  if (std::system(("localedef -i ja_JP -f EUC-JP " +
                   shell_quoted((locales / "ja_JP.eucJP").string()) + " >/dev/null 2>&1")
                      .c_str()) != 0) {
    GTEST_SKIP() << "localedef cannot build ja_JP.eucJP (package locales)";
  }
  TempDir dir;
  prepare_workdir(dir.path());
  TmuxSession tmux(dir.path(), 80, 25, "",
                   {.environment = "LOCPATH=" + locales.str() + " LANG= LC_ALL=ja_JP.eucJP"});
  ASSERT_TRUE(tmux.started());
  tmux.record(dir / "raw");
  std::this_thread::sleep_for(500ms);
  tmux.send("1");  // the data menu, written while recording
  const std::string data_menu = "\xa5\xc7\xa1\xbc\xa5\xbf\xc6\xfe\xce\xcf";  // データ入力
  std::string raw;
  for (int i = 0; i < 100 && !contains(raw, data_menu); ++i) {
    std::this_thread::sleep_for(50ms);
    raw = bytes_if_there(dir / "raw");
  }
  EXPECT_TRUE(contains(raw, data_menu));
  EXPECT_FALSE(contains(raw, "データ")) << "UTF-8 was written";
  for (const unsigned char lead : euc_jp_leads(raw)) {
    EXPECT_NE(lead, 0xA8) << "a box-drawing character, two cells wide in EUC-JP";
  }
}

TEST_F(TerminalTest, SmallTerminalAsksForMoreRoomAndDropsWhatIsTypedMeanwhile) {
  TempDir dir;
  prepare_workdir(dir.path());
  TmuxSession tmux(dir.path(), 60, 20, "");
  ASSERT_TRUE(tmux.started());
  std::string pane = tmux.wait_for("80x23");
  ASSERT_TRUE(contains(pane, "at least 80x23")) << pane;
  // Wrapped at blanks: no word is cut at the edge of the 60 columns.
  for (const char* word : {"Kartello", "terminal", "larger,", "Ctrl+C"}) {
    EXPECT_TRUE(contains(pane, word)) << word << "\n" << pane;
  }
  // Readable: not in black, the colour of the screen behind it.
  const std::string coloured = tmux.coloured_pane();
  for (const char* word : {"Kartello", "Ctrl+C", "端末を"}) {
    EXPECT_NE(foreground_before(coloured, word), 30) << word << "\n" << coloured;
  }
  tmux.send("1");  // typed blind: must not open the data menu later
  std::this_thread::sleep_for(300ms);
  tmux.resize(80, 25);
  pane = tmux.wait_for("終了　　　　　　＝９");
  EXPECT_TRUE(contains(pane, "終了　　　　　　＝９")) << pane;
  // Keys are taken in order: had the blind "1" been kept, it would open the
  // data menu first, where "2" does nothing, and the information screen
  // would never show.
  tmux.send("2");
  pane = tmux.wait_for("インフォメーション");
  EXPECT_TRUE(contains(pane, "インフォメーション")) << pane;
  EXPECT_FALSE(contains(pane, "80x23")) << pane;
}

// Ctrl+C while the terminal is too small ends the program as closing the
// window does: the card being edited is saved.
TEST_F(TerminalTest, CtrlCOnATooSmallTerminalSavesTheCardAndEnds) {
  TempDir dir;
  prepare_workdir(dir.path());
  TmuxSession tmux(dir.path(), 80, 25, "");
  ASSERT_TRUE(tmux.started());
  ASSERT_TRUE(type_first_row(tmux, "kept"));
  tmux.resize(70, 20);
  ASSERT_TRUE(contains(tmux.wait_for("80x23"), "80x23"));
  tmux.send("C-c");
  EXPECT_TRUE(contains(tmux.wait_for("exit="), "exit=0"));
  EXPECT_TRUE(contains(read_bytes(dir / "00000001.B98"), "kept"));
}

// The usual default size: all but the title line shows, and keys work.
TEST_F(TerminalTest, An80x24TerminalShowsTheCardScreenAndTakesKeys) {
  TempDir dir;
  prepare_workdir(dir.path());
  TmuxSession tmux(dir.path(), 80, 24, "");
  ASSERT_TRUE(tmux.started());
  ASSERT_TRUE(type_first_row(tmux, "row of 24"));
  const std::string pane = tmux.pane();
  EXPECT_FALSE(contains(pane, "80x23")) << pane;
  // The label row is the terminal's last.
  EXPECT_TRUE(contains(pane.substr(pane.rfind('\n', pane.size() - 2)), "Copy   Delete")) << pane;
  tmux.send("Escape");
  ASSERT_TRUE(contains(tmux.wait_for("終了　　　　　　＝９"), "終了　　　　　　＝９"));
  EXPECT_TRUE(contains(read_bytes(dir / "00000001.B98"), "row of 24"));
}

// A STOP pressed while the settings save pauses stops it there: the
// settings file is never written.
TEST_F(TerminalTest, StopDuringTheSettingsSavePauseRunsWhenThePauseEnds) {
  TempDir dir;
  prepare_workdir(dir.path());
  fs::create_directory(dir / "NEW");
  write_bytes(dir / "NEW" / "KEMO_DAT.DEF", item_label_bytes(2, 1, {"new caption"}));
  write_bytes(dir / "KEMO_DIR.DEF", "\\NEW\\@@@new deck\r\n");
  TmuxSession tmux(dir.path(), 80, 25, "");
  ASSERT_TRUE(tmux.started());
  ASSERT_TRUE(contains(tmux.wait_for("終了"), "終了"));
  tmux.send("4");
  tmux.wait_for("ディレクトリ");
  tmux.send("2");
  ASSERT_TRUE(contains(tmux.wait_for("ディレクトリ選択＝１"), "ディレクトリ選択＝１"));
  tmux.send("1");
  tmux.wait_for("new deck");
  tmux.send("Enter");
  ASSERT_TRUE(contains(tmux.wait_for("ＤＥＦファイル設定中"), "ＤＥＦファイル設定中"));
  tmux.send("C-c");
  // The STOP box comes when the pauses of the save end (about 1.5 s), and
  // the save was abandoned there.
  ASSERT_TRUE(contains(tmux.wait_for("ストップキーが押されました"), "ストップキーが押されました"));
  EXPECT_EQ(read_bytes(dir / "NOVASYS.DEF"), reset_settings_bytes()) << tmux.pane();
}

// The terminal's cursor shows where a row is typed, and nowhere else.
TEST_F(TerminalTest, TheCursorShowsOnlyWhileARowIsTyped) {
  TempDir dir;
  prepare_workdir(dir.path());
  TmuxSession tmux(dir.path(), 80, 25, "");
  ASSERT_TRUE(tmux.started());
  ASSERT_TRUE(open_card_screen(tmux));
  const std::string where = "#{cursor_flag} #{cursor_x} #{cursor_y}";
  EXPECT_EQ(tmux.display("#{cursor_flag}"), "0");
  tmux.send("Enter");
  EXPECT_EQ(tmux.wait_for_display(where, "1 16 3"), "1 16 3");
  tmux.send("ab漢", true);
  EXPECT_EQ(tmux.wait_for_display(where, "1 20 3"), "1 20 3");
  tmux.send("Enter");
  EXPECT_EQ(tmux.wait_for_display("#{cursor_flag}", "0"), "0");
}

// What reaches the row input as text stays text: a paste types its first
// line, End waits for RETURN. Row 2 of the card shows whether a paste ran
// anything as commands ("d", "y", "y" would empty the card).
TEST_F(TerminalTest, PastesAndEndDuringTheRowInputKeepTheCard) {
  struct Case {
    const char* name;
    std::vector<std::string> steps;  // "paste:TEXT", "literal:TEXT", or tmux keys
    const char* shown;               // on the screen afterwards
    std::string page;                // the page file once saved
  };
  const Case cases[] = {
      {"a paste of several lines types its first",
       {"Enter", "paste:abc\nd\ny\ny\n", "Enter", "Escape"},
       "終了　　　　　　＝９",
       page_file_bytes({"abc", "keep me"})},
      {"End is held until RETURN, which shows help with the row kept",
       {"Enter", "literal:abc", "End", "literal:def", "Enter"},
       "ＨＥＬＰ",
       page_file_bytes({"abcdef", "keep me"})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    prepare_workdir(dir.path());
    write_bytes(dir / "00000001.B98", page_file_bytes({"", "keep me"}));
    TmuxSession tmux(dir.path(), 80, 25, "");
    ASSERT_TRUE(tmux.started());
    ASSERT_TRUE(open_card_screen(tmux));
    ASSERT_TRUE(contains(tmux.wait_for("keep me"), "keep me"));
    for (const std::string& step : c.steps) {
      if (step.starts_with("paste:")) {
        tmux.paste(step.substr(6));
      } else if (step.starts_with("literal:")) {
        tmux.send(step.substr(8), true);
      } else {
        tmux.send(step);
      }
    }
    const std::string pane = tmux.wait_for(c.shown);
    EXPECT_TRUE(contains(pane, c.shown)) << pane;
    EXPECT_EQ(read_bytes(dir / "00000001.B98"), c.page);
  }
}

// The state letter of process `pid` in /proc ("T" stopped), "" when gone.
std::string process_state(const std::string& pid) {
  const std::string stat = bytes_if_there(fs::path("/proc") / pid / "stat");
  return stat.empty() ? std::string() : stat.substr(stat.rfind(')') + 2, 1);
}

bool state_within(const std::string& pid, const std::string& state,
                  std::chrono::milliseconds timeout = 10s) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (process_state(pid) != state && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(50ms);
  }
  return process_state(pid) == state;
}

// Ctrl+Z under a shell with job control stops the program and gives the
// terminal back; "fg" takes it up again at the size the terminal has then.
TEST_F(TerminalTest, CtrlZStopsTheProgramAndFgRedrawsIt) {
  TempDir dir;
  prepare_workdir(dir.path());
  TmuxSession tmux(dir.path(), 80, 25, "", {.shell = Shell::Interactive});
  ASSERT_TRUE(tmux.started());
  ASSERT_TRUE(type_first_row(tmux, "kept"));
  const std::string pid = program_pid(dir.path());
  ASSERT_FALSE(pid.empty());
  tmux.send("C-z");
  ASSERT_TRUE(state_within(pid, "T")) << tmux.pane();
  EXPECT_EQ(tmux.wait_for_display("#{alternate_on} #{cursor_flag}", "0 1"), "0 1");
  EXPECT_TRUE(contains(tmux.wait_for("Stopped"), "Stopped"));
  // It keeps its deck: another program is refused, and its holder is known
  // to be stopped.
  auto second = run_program(dir.path(), "11");
  EXPECT_TRUE(second->row(1).starts_with("process " + pid + ", stopped, on /dev/pts/"))
      << second->screen();
  const std::optional<LockHolder> holder = deck_lock_holder(dir.path().string());
  ASSERT_TRUE(holder.has_value());
  EXPECT_TRUE(holder->stopped);
  tmux.resize(80, 24);  // while it stands: handled when it goes on
  tmux.send("fg", true);
  tmux.send("Enter");
  std::string pane = tmux.wait_for("Copy   Delete");
  EXPECT_EQ(tmux.display("#{alternate_on} #{cursor_flag}"), "1 0");
  EXPECT_TRUE(pane.starts_with("\nPAGE = 1")) << "drawn for 24 rows\n" << pane;
  EXPECT_TRUE(contains(pane, "kept")) << pane;
  tmux.send("Escape");
  EXPECT_TRUE(contains(tmux.wait_for("終了　　　　　　＝９"), "終了　　　　　　＝９"));
}

// Where nobody could continue it (a shell without job control, as "sh -c"
// or "ssh host kartello") or whoever started it asked it never to stop
// (SIGTSTP ignored), Ctrl+Z only beeps.
TEST_F(TerminalTest, CtrlZWithoutJobControlOnlyBeeps) {
  struct Case {
    const char* name;
    PaneOptions pane;
  };
  const Case cases[] = {
      {"no job control", {}},
      {"SIGTSTP ignored",
       {.shell = Shell::Interactive, .environment = "trap '' TSTP; LC_ALL=C.UTF-8"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    prepare_workdir(dir.path());
    const std::string log = (dir / "sound.log").string();
    TmuxSession tmux(dir.path(), 80, 25, "--sound-log '" + log + "'", c.pane);
    ASSERT_TRUE(tmux.started());
    ASSERT_TRUE(type_first_row(tmux, "kept"));
    tmux.send("C-z");
    std::string sounds;
    for (int i = 0; i < 200 && !contains(sounds, "beep"); ++i) {
      std::this_thread::sleep_for(50ms);
      sounds = bytes_if_there(log);
    }
    EXPECT_TRUE(contains(sounds, "beep"));
    EXPECT_NE(process_state(program_pid(dir.path())), "T");
    tmux.send("Escape");
    EXPECT_TRUE(contains(tmux.wait_for("終了　　　　　　＝９"), "終了　　　　　　＝９"));
  }
}

// tmux in an 80x24 xterm leaves 23 rows: neither the title row nor the
// function-key labels show, and the card screen works.
TEST_F(TerminalTest, An80x23PaneRunsTheCardScreen) {
  TempDir dir;
  prepare_workdir(dir.path());
  TmuxSession tmux(dir.path(), 80, 23, "");
  ASSERT_TRUE(tmux.started());
  ASSERT_TRUE(open_card_screen(tmux));
  tmux.send("Enter");
  EXPECT_EQ(tmux.wait_for_display("#{cursor_flag} #{cursor_x} #{cursor_y}", "1 16 2"), "1 16 2");
  tmux.send("row of 23", true);
  tmux.send("Enter");
  std::string pane = tmux.wait_for("row of 23");
  EXPECT_TRUE(pane.starts_with("\nPAGE = 1")) << pane;
  EXPECT_FALSE(contains(pane, "Copy")) << pane;
  EXPECT_FALSE(contains(pane, "80x23")) << pane;
  tmux.send("Escape");
  EXPECT_TRUE(contains(tmux.wait_for("終了　　　　　　＝９"), "終了　　　　　　＝９"));
  EXPECT_TRUE(contains(read_bytes(dir / "00000001.B98"), "row of 23"));
}

// A printer command's error output would write over the screen: it goes to
// PRINTER.LOG, and once the program has ended it says so.
TEST_F(TerminalTest, ThePrinterCommandsErrorsGoToTheLogNotTheScreen) {
  TempDir dir;
  prepare_workdir(dir.path());
  TmuxSession tmux(dir.path(), 80, 25, "--printer-command 'ls /kartello-no-such-directory'");
  ASSERT_TRUE(tmux.started());
  ASSERT_TRUE(contains(tmux.wait_for("終了"), "終了"));
  tmux.send("3");
  tmux.send("1");
  tmux.send("1");
  tmux.send("Enter");
  tmux.send("1");
  tmux.send("Enter");
  tmux.send("Y");
  std::string pane = tmux.wait_for("ERR = 57");
  EXPECT_TRUE(contains(pane, "ERR = 57")) << pane;
  EXPECT_FALSE(contains(pane, "kartello-no-such-directory")) << pane;
  tmux.send("1");
  ASSERT_TRUE(contains(tmux.wait_for("終了　　　　　　＝９"), "終了　　　　　　＝９"));
  tmux.send("9");
  pane = tmux.wait_for("exit=");
  EXPECT_TRUE(contains(pane, "kartello: the printer command wrote 1 line to PRINTER.LOG\nexit=0"))
      << pane;
  EXPECT_TRUE(contains(read_bytes(dir / "PRINTER.LOG"), "/kartello-no-such-directory"));
}

}  // namespace
}  // namespace kartello::testing
