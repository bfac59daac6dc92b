#pragma once
// Program state and the screen names shared by every subsystem.
//
// A screen is a function named after its section label; it draws, loops on
// the keyboard and returns the name of the screen to enter next. The few
// called routines (the page save, the label-set routines, the buzzer
// pattern) return normally. Failures, trap exits, the end of the program and
// the restart travel as exceptions to the one runner.

#include <array>
#include <cstddef>
#include <memory>
#include <optional>
#include <random>
#include <string>

#include "platform/batch_reader.h"
#include "platform/console.h"
#include "platform/deck_lock.h"
#include "platform/dos_files.h"
#include "platform/printer.h"

namespace kartello {

struct App;

// Every screen by its section label. A screen names the next one here rather
// than by its function, so that it needs no link to the layer that holds it:
// the cards name MENU and the runner ERR_2. The program's table
// (shell/program.h) holds the function of each.
enum class Screen {
  // Start-up, the menus, the idle screen and the item-label load and save
  START,
  MENU,
  DATA_IN,
  MON_DEF,
  WAKU_READ,
  WAKU_WRITE,
  // The card screen and its commands
  PAGE_NEXT,
  PAGE_NEXT_2,
  DATA_INPUT,
  FRAME_DRAW,
  KEY_LOOP,
  KANI_K,
  BB_KEN,
  JUMP,
  LIK,
  PPJ,
  PPJ2,
  DL,
  PAGE_COPY,
  BUBU_COPY,
  MEMO_1,
  MEMO_INPUT,
  // The item-label editor and the row selections
  WAKU,
  WAKU_SELECT,
  BB_KEN_WORD,
  BUN_COPY,
  // Pictures
  G_LOAD,
  G_FILE,
  // Settings
  DEF_MAKE,
  DEF_WRITE,
  KANKYO,
  DRIVE_C,
  NAME_C,
  GLD_SET,
  WAKU_COLOR,
  ALL_C,
  DIR_C,
  CH_DIR,
  IN_DIR,
  INFO,
  // Printing
  OP,
  PR_C,
  PR_SET,
  PR_OUT,
  PR_OUT2,
  PR_START,
  // Errors
  ERR_1,
  ERR_2,
  DOS_R,
};

// The function that runs a screen.
using ScreenFunction = Screen (*)(App&);

// Reports an index outside an Array1 and aborts (a programming error).
[[noreturn]] void array_index_fault(int index, int highest);

// An array indexed from 1 as the program's own logic counts them, up to and
// including `Highest`. Index 0 is no element. Checked builds (debug, the
// sanitizer build, _GLIBCXX_ASSERTIONS) stop the program at an index outside
// 1..Highest, so that arrays side by side never overwrite each other
// silently.
template <typename T, int Highest>
class Array1 {
 public:
  static constexpr int kHighest = Highest;
  T& operator[](int i) {
    check(i);
    return items_[static_cast<std::size_t>(i)];
  }
  const T& operator[](int i) const {
    check(i);
    return items_[static_cast<std::size_t>(i)];
  }
  // Every element set back to its empty value.
  void clear() { items_.fill(T{}); }
  bool operator==(const Array1&) const = default;

 private:
  static void check([[maybe_unused]] int i) {
#if !defined(NDEBUG) || defined(_GLIBCXX_ASSERTIONS)
    if (i < 1 || i > Highest) array_index_fault(i, Highest);
#endif
  }
  std::array<T, Highest + 1> items_{};
};

// Each screen family's own fields, by their own short names. A field sits in
// the shared part of State only when another family reads it.
struct ShellState {
  Array1<std::string, 10> MES{};  // the main-menu captions
  long MCT = 0;                   // idle polls of the main menu
  int MA = 0;                     // caption being drawn
};
struct CardState {
  int BYY = 3;  // the bar's previous row while it moves
  // The page of the last page load, 0 before the first; loading it again
  // (after a memo, a picture, a refused command) keeps the way back.
  long loaded_page = 0;
};
struct SearchState {
  Array1<std::string, 10> KAN{};
  Array1<double, 25> B{};
};
struct CopyState {
  Array1<std::string, 99> CMEMO{};
};
struct PictureState {
  Array1<std::string, 20> GFILE{};  // the names of the list read last
  int PF = 0;                       // the list picture shown
  int MPF = 0;                      // names in that list
};
struct RegistryState {
  Array1<std::string, 25> CHD{};
};
struct PrintState {
  double SP = 0;  // first and last page of the print range, as typed
  double EP = 0;
};
struct HelpState {
  // Polls of the help screen since the program started, kept from one
  // showing to the next; the frame colour moves on every 30.
  long polls = 0;
};

// The card screen's mode (DN), chosen on the data menu.
enum class CardMode { Browse = 0, Entry = 1 };

// The kind of picture command in row 21 (SG), as the picture key tells them
// apart.
enum class PictureKind { None = 0, Single = 1, List = 2 };

// The row selections of the item-label screen; at most one runs at a time.
enum class Selection { None, Search, Copy, Print };

// Every field of the running program, by its own short name. Cleared by
// start-up (a restart clears it again).
struct State {
  // Card store
  long PAGE = 1;
  long MPAGE = 1;
  Array1<std::string, 99> MEMO{};
  Array1<std::string, 99> MEMM{};
  // The data path the captions and counters in memory were loaded from;
  // none until a load succeeded. When it is not DD, they belong to another
  // deck and must be loaded again before anything writes them.
  std::optional<std::string> labels_DD;
  // Card screen, read by the commands it leads to
  CardMode DN = CardMode::Entry;
  int YY = 3;
  PictureKind SG = PictureKind::None;
  int LI = 0;
  double LINO = 0;  // as written after "LINK ", so a fraction is seen and refused
  long BPAGE = 0;
  // Row selection: the one that runs and the marks of each. BBK, BCP and
  // BPR are 1 while the partial search, the partial copy or the printing of
  // chosen rows runs; set_selection alone changes them.
  Selection selection() const { return selection_; }
  int BBK() const { return selection_ == Selection::Search ? 1 : 0; }
  int BCP() const { return selection_ == Selection::Copy ? 1 : 0; }
  int BPR() const { return selection_ == Selection::Print ? 1 : 0; }
  Array1<int, 20> BK{};
  Array1<int, 20> BC{};
  Array1<int, 20> PR{};
  // Settings
  std::string DD;
  std::string DR;
  std::string DI;
  std::string YNAME;
  std::string KP;
  std::string NP;
  double AP = 0;
  int WC1 = 0;
  int WC2 = 0;
  std::string GLD;

  ShellState shell;
  CardState card;
  SearchState search;
  CopyState copy;
  PictureState picture;
  RegistryState registry;
  PrintState print;
  HelpState help;

 private:
  friend void set_selection(State& st, Selection selection);
  Selection selection_ = Selection::None;
};

// Lets `selection` alone run (None: none).
inline void set_selection(State& st, Selection selection) { st.selection_ = selection; }

// Ends `selection` if it is the one that runs.
inline void end_selection(State& st, Selection selection) {
  if (st.selection() == selection) set_selection(st, Selection::None);
}

// Where the next failure goes.
enum class ErrorRoute { DamagedSettings, General };

struct App {
  Console& con;
  DosFiles& files;
  Printer& printer;
  State st{};
  ErrorRoute route = ErrorRoute::DamagedSettings;
  // The last failure, shown by the general error screen.
  int err_code = 0;
  int err_location = 0;
  // The random source of the idle screen; a run may fix its seed.
  std::mt19937 random{std::random_device{}()};
  // The lock of the data directory, held from the data menu down to the
  // main menu.
  std::unique_ptr<DeckLock> deck_lock{};
  // How the search scan reads the page files.
  ReadEngine scan_engine = ReadEngine::Automatic;
};

// Thrown by a trap handler or a routine that leaves the interrupted work for
// another screen.
struct ScreenJump {
  Screen next;
};

// Thrown by the idle screen: the whole program starts again.
struct Restart {};

}  // namespace kartello
