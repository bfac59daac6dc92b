/*
 * Shows the program's name, version and user at a random place, moves them after 30000 polls
 * without a key, and leaves by throwing Restart.
 */
#include "shell/idle.h"

#include "platform/sjis.h"
#include "shell/title.h"

namespace kartello {

namespace {

// Polls before the idle text moves to a new place.
constexpr long kMovePolls = 30000;

}  // namespace

Screen MON_DEF(App& app) {
  Console& con = app.con;
  con.set_text_window(0, Labels::Hidden);
  con.clear_all();

  std::mt19937& random = app.random;
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  for (;;) {
    // unit stays below 1, so x runs from 0 to 54 and y from 1 to 20, and the third line reaches
    // row 22 at most.
    const int x = static_cast<int>(unit(random) * 55);
    const int y = static_cast<int>(unit(random) * 20) + 1;
    con.clear_text();
    con.set_colour(5);
    con.locate(x, y);
    con.print({"      Kartello"});
    con.set_colour(4);
    con.locate(x, y + 1);
    con.print({"  ", kVersion, " ", kMakerNotice});
    con.set_colour(6);
    con.locate(x, y + 2);
    con.print({sjis::lit("         利用者［"), app.st.YNAME, sjis::lit("］")});
    con.set_colour(7);

    for (long idle = 0; idle < kMovePolls; ++idle) {
      if (con.poll_any_key()) throw Restart{};
    }
  }
}

}  // namespace kartello
