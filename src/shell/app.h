#pragma once
// Program state and the screen type shared by every subsystem.
//
// A screen is a function named after its section label; it draws, loops on
// the keyboard and returns the screen to enter next. The few called routines
// (the page save, the label-set routines, the buzzer pattern) return
// normally. Failures, trap exits, the end of the program and the restart
// travel as exceptions to the one runner.

#include <array>
#include <string>

#include "platform/console.h"
#include "platform/dos_files.h"
#include "platform/printer.h"

namespace kartello {

struct App;

struct Screen {
  using Fn = Screen (*)(App&);
  Fn fn = nullptr;
  bool operator==(const Screen&) const = default;
};

// Arrays are indexed from 1 as the program's own logic counts them; index 0
// is unused.
template <typename T, int Highest>
using Array1 = std::array<T, Highest + 1>;

// Every field of the running program, by its own short name. Cleared by
// start-up (a restart clears it again).
struct State {
  // Card store
  long PAGE = 1;
  long MPAGE = 1;
  Array1<std::string, 99> MEMO{};
  Array1<std::string, 99> MEMM{};
  Array1<std::string, 99> CMEMO{};
  std::string NA;
  int CP = 0;
  // Card screen
  int DN = 1;
  int YY = 3;
  int BYY = 3;
  int SG = 0;
  int LI = 0;
  long LINO = 0;
  long BPAGE = 0;
  int MM = 0;
  std::string K;
  std::string TS;
  // Row selection
  int BBK = 0;
  int BCP = 0;
  int BPR = 0;
  Array1<int, 20> BK{};
  Array1<int, 20> BC{};
  Array1<int, 20> PR{};
  // Shell
  Array1<std::string, 10> MES{};
  int FST = 0;
  long MCT = 0;
  int MA = 0;
  // Other arrays created at start-up
  Array1<std::string, 20> GFILE{};
  Array1<std::string, 10> KAN{};
  Array1<std::string, 25> CHD{};
  Array1<double, 25> B{};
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
};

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
};

// Thrown by a trap handler or a routine that leaves the interrupted work for
// another screen.
struct ScreenJump {
  Screen next;
};

// Thrown by the idle screen: the whole program starts again.
struct Restart {};

}  // namespace kartello
