#include "platform/console.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/compose.h"
#include "platform/console_machine.h"
#include "platform/failure.h"
#include "platform/headless/headless_backend.h"
#include "platform/key_script.h"
#include "platform/sjis.h"
#include "support/program.h"

namespace kartello {
namespace {

using sjis::lit;

using testing::Machine;

// --- printing ------------------------------------------------------------

TEST(ConsolePrint, ZonesOfFourteenColumns) {
  struct Case {
    int start_col;
    int zone_col;
    int zone_row;
  };
  const Case cases[] = {{0, 14, 5},  {1, 14, 5},  {13, 14, 5}, {14, 28, 5},
                        {55, 56, 5}, {69, 70, 5}, {70, 0, 6},  {79, 0, 6}};
  for (const Case& c : cases) {
    Machine m;
    m.con.locate(c.start_col, 5);
    m.con.print({kZone}, LineEnd::Stay);
    EXPECT_EQ(m.con.cursor_col(), c.zone_col) << "from column " << c.start_col;
    EXPECT_EQ(m.con.cursor_row(), c.zone_row) << "from column " << c.start_col;
  }
}

TEST(ConsolePrint, ItemsAndZonesOneAfterAnother) {
  Machine m;
  m.con.locate(0, 3);
  m.con.print({"AB", kZone, "CD", 12, -5});
  EXPECT_EQ(m.row(3), "AB            CD 12 -5");
  EXPECT_EQ(m.con.cursor_col(), 0);
  EXPECT_EQ(m.con.cursor_row(), 4);
}

TEST(ConsolePrint, ItemTooLongForTheRestOfTheRowStartsOnTheNextRow) {
  Machine m;
  m.con.locate(75, 3);
  m.con.print({"123456"}, LineEnd::Stay);
  EXPECT_EQ(m.row(3), "");
  EXPECT_EQ(m.row(4), "123456");
  // An item that just fits stays on the row.
  m.con.locate(75, 6);
  m.con.print({"12345"}, LineEnd::Stay);
  EXPECT_EQ(m.row(6), std::string(75, ' ') + "12345");
}

TEST(ConsolePrint, LongTextWrapsWithoutSplittingATwoByteCharacter) {
  Machine m;
  // 79 half-width bytes, then a full-width character: its lead byte would land
  // in column 79, so the whole character moves to the next row.
  std::string text = std::string(79, 'a') + lit("あ") + "b";
  m.con.locate(0, 2);
  m.con.print({text});
  EXPECT_EQ(m.row(2), std::string(79, 'a'));
  EXPECT_EQ(m.row(3), "あb");
  EXPECT_EQ(m.con.cursor_row(), 4);
}

TEST(ConsolePrint, ExactlyEightyColumnsThenLineEndAdvancesOneRow) {
  Machine m;
  m.con.locate(0, 2);
  m.con.print({std::string(80, 'x')});
  EXPECT_EQ(m.con.cursor_row(), 3);
  EXPECT_EQ(m.con.cursor_col(), 0);
  m.con.print({"next"});
  EXPECT_EQ(m.row(3), "next");
}

TEST(ConsolePrint, ScrollingStaysInsideTheWindowAndKeepsTheTitle) {
  Machine m;
  m.con.locate(0, 0);
  m.con.print({"TITLE"});
  m.con.set_text_window(1, Labels::Hidden);
  for (int i = 1; i <= 26; ++i) m.con.print({"line " + std::to_string(i)});
  EXPECT_EQ(m.row(0), "TITLE");
  // 26 lines in the 24 rows 1-24, the last line end scrolled once more.
  EXPECT_EQ(m.row(1), "line 4");
  EXPECT_EQ(m.row(23), "line 26");
  EXPECT_EQ(m.row(24), "");
  EXPECT_EQ(m.con.cursor_row(), 24);
}

TEST(ConsolePrint, ShownLabelsKeepRowTwentyFourOutOfScrolling) {
  Machine m;
  m.con.set_key_label(1, "Copy");
  m.con.set_text_window(2, Labels::Shown);
  m.con.locate(0, 1);
  m.con.print({"MESSAGE"});
  for (int i = 1; i <= 30; ++i) m.con.print({"line " + std::to_string(i)});
  EXPECT_EQ(m.row(1), "MESSAGE");
  EXPECT_EQ(m.row(22), "line 30");
  EXPECT_EQ(m.row(23), "");
  EXPECT_EQ(m.row(24), "    Copy");
  EXPECT_TRUE(m.con.cell(4, 24).reversed);
}

TEST(ConsolePrint, ClearTextClearsOnlyTheWindow) {
  Machine m;
  m.con.print({"TITLE"});
  m.con.print({"ROW1"});
  m.con.print({"ROW2"});
  m.con.set_text_window(2, Labels::Hidden);
  m.con.clear_text();
  EXPECT_EQ(m.row(0), "TITLE");
  EXPECT_EQ(m.row(1), "ROW1");
  EXPECT_EQ(m.row(2), "");
  EXPECT_EQ(m.con.cursor_col(), 0);
  EXPECT_EQ(m.con.cursor_row(), 2);
}

TEST(ConsolePrint, ColoursUseTheirLowThreeBits) {
  Machine m;
  m.con.set_colour(10);
  EXPECT_EQ(m.con.text_colour(), 2);
  m.con.print({"x"});
  EXPECT_EQ(m.con.cell(0, 0).colour, 2);
  m.con.fill_box(0, 0, 3, 3, -1);
  EXPECT_EQ(m.con.pixel(1, 1), 7);
}

// --- the label row --------------------------------------------------------

TEST(ConsoleLabels, TenSlotsOfSixReversedColumns) {
  Machine m;
  m.con.set_text_window(1, Labels::Shown);
  m.con.set_key_label(1, "Copy");
  m.con.set_key_label(5, "Kensaku");
  m.con.set_key_label(6, "\\");
  m.con.set_key_label(10, "N");
  const int starts[] = {4, 11, 18, 25, 32, 42, 49, 56, 63, 70};
  for (int start : starts) {
    for (int i = 0; i < 6; ++i) EXPECT_TRUE(m.con.cell(start + i, 24).reversed) << start + i;
    EXPECT_FALSE(m.con.cell(start + 6, 24).reversed) << start + 6;
  }
  std::string expected = "    Copy";
  expected.resize(32, ' ');
  expected += "Kensak";
  expected.resize(42, ' ');
  expected += "\\";
  expected.resize(70, ' ');
  expected += "N";
  EXPECT_EQ(m.row(24), expected);
  m.con.set_key_label(1, "");
  EXPECT_EQ(m.con.cell(4, 24).byte, ' ');

  m.con.set_text_window(1, Labels::Hidden);
  EXPECT_EQ(m.row(24), "");
  EXPECT_FALSE(m.con.cell(4, 24).reversed);
  EXPECT_EQ(m.con.key_label(5), "Kensaku");
}

TEST(ConsoleLabels, KeepFifteenCharactersAndShowSixColumns) {
  Machine m;
  m.con.set_key_label(2, lit("あいうえおかきくけこさしすせそたち"));
  EXPECT_EQ(m.con.key_label(2), lit("あいうえおかきくけこさしすせそ"));
  m.con.set_text_window(0, Labels::Shown);
  EXPECT_EQ(m.row(24).substr(0, 11 + 9), std::string(11, ' ') + "あいう");
}

// --- keyboard ----------------------------------------------------------------

TEST(ConsoleKeys, FunctionKeyTypesItsLabelOneCharacterPerPoll) {
  Machine m("{F1}x");
  m.con.set_key_label(1, "Copy");
  std::vector<std::string> keys;
  for (int i = 0; i < 5; ++i) keys.push_back(m.con.poll_key());
  EXPECT_EQ(keys, (std::vector<std::string>{"C", "o", "p", "y", "x"}));
}

TEST(ConsoleKeys, DiscardDropsTheRestOfALabelButNotScriptedKeys) {
  Machine m("{F2}x");
  m.con.set_key_label(2, "Delete");
  EXPECT_EQ(m.con.poll_key(), "D");
  m.con.discard_keys(7);
  EXPECT_EQ(m.con.poll_key(), "x");
  EXPECT_THROW(m.con.poll_key(), ScriptEnded);
}

TEST(ConsoleKeys, EmptyLabelTypesNothing) {
  Machine m("{F3}a");
  EXPECT_EQ(m.con.poll_key(), "");
  EXPECT_EQ(m.con.poll_key(), "a");
}

TEST(ConsoleKeys, IdlePassesAsEmptyPolls) {
  Machine m("{IDLE 3}a");
  for (int i = 0; i < 3; ++i) EXPECT_EQ(m.con.poll_key(), "");
  EXPECT_EQ(m.con.poll_key(), "a");
  EXPECT_EQ(m.con.poll_count(), 4);
}

TEST(ConsoleKeys, WaitKeySkipsIdleTimeAndTypesLabels) {
  Machine m("{IDLE 5}{F8}");
  m.con.set_key_label(8, "Yes");
  EXPECT_EQ(m.con.wait_key(), "Y");
  EXPECT_EQ(m.con.wait_key(), "e");
  EXPECT_EQ(m.con.wait_key(), "s");
  EXPECT_THROW(m.con.wait_key(), ScriptEnded);
}

TEST(ConsoleKeys, CloseRunsTheCloseHandler) {
  HeadlessBackend backend({InputEvent::close()});
  Console con(backend, testing::test_font());
  EXPECT_THROW(con.poll_key(), ProgramEnd);
}

// A close handler that saves: further closes during its save are absorbed,
// and once the screen is gone the program ends whatever the save did.
TEST(ConsoleKeys, CloseHandlerRunsOnceAndEndsWhenTheScreenIsGone) {
  using Screen = InputEvent::Screen;
  struct Case {
    const char* name;
    Screen first, during;  // the close that starts the save, one that comes in it
    bool save_fails;
    const char* ends;  // "ProgramEnd", "ScreenLost" or "Failure" (the error screen)
  };
  const Case cases[] = {
      {"asked, saved", Screen::Kept, Screen::Kept, false, "ProgramEnd"},
      {"asked, failed: the error screen", Screen::Kept, Screen::Kept, true, "Failure"},
      {"hung up, saved", Screen::HungUp, Screen::HungUp, false, "ProgramEnd"},
      {"hung up, failed", Screen::HungUp, Screen::HungUp, true, "ScreenLost"},
      {"asked, hung up while saving, failed", Screen::Kept, Screen::HungUp, true, "ScreenLost"},
      {"display lost, failed", Screen::DisplayLost, Screen::Kept, true, "ScreenLost"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HeadlessBackend backend({InputEvent::close(c.first), InputEvent::close(c.during)});
    Console con(backend, testing::test_font());
    int saves = 0;
    con.set_close_handler([&] {
      ++saves;
      con.poll_key();  // takes the second close while the save runs
      if (c.save_fails) throw Failure(61, 1);
      throw ProgramEnd{};
    });
    std::string ended;
    try {
      con.poll_key();
    } catch (const ProgramEnd&) {
      ended = "ProgramEnd";
    } catch (const ScreenLost&) {
      ended = "ScreenLost";
    } catch (const Failure&) {
      ended = "Failure";
    }
    EXPECT_EQ(ended, c.ends);
    EXPECT_EQ(saves, 1);
  }
}

// --- traps -------------------------------------------------------------------

TEST(ConsoleTraps, StopHandlerRunsAtTheNextCall) {
  Machine m("{STOP}a");
  int runs = 0;
  m.con.set_stop_handler([&] { ++runs; });
  EXPECT_EQ(m.con.poll_key(), "");
  EXPECT_EQ(runs, 0);
  m.con.locate(0, 0);
  EXPECT_EQ(runs, 1);
  EXPECT_EQ(m.con.poll_key(), "a");
  EXPECT_EQ(runs, 1);
}

TEST(ConsoleTraps, StopHandlerIsNotReenteredWhileItRuns) {
  Machine m("{STOP}{STOP}1");
  int runs = 0;
  int depth = 0;
  int max_depth = 0;
  std::string typed;
  m.con.set_stop_handler([&] {
    ++runs;
    max_depth = std::max(max_depth, ++depth);
    m.con.print({"STOP"});
    typed = m.con.wait_key();  // takes the second STOP press, then "1"
    m.con.buzzer(true);
    --depth;
  });
  m.con.poll_key();
  m.con.print({"after"});
  EXPECT_EQ(runs, 1);
  EXPECT_EQ(max_depth, 1);
  EXPECT_EQ(typed, "1");
  EXPECT_EQ(m.con.buzzer_switch_count(), 1);
}

TEST(ConsoleTraps, HandlerThrowPassesThroughToTheCaller) {
  struct Leave {};
  Machine m("{STOP}");
  m.con.set_stop_handler([] { throw Leave{}; });
  m.con.poll_key();
  EXPECT_THROW(m.con.print({"x"}), Leave);
  // The handler is not stuck as running: a later press runs it again.
  Machine again("{STOP}{STOP}");
  int runs = 0;
  again.con.set_stop_handler([&] {
    ++runs;
    throw Leave{};
  });
  again.con.poll_key();
  EXPECT_THROW(again.con.locate(0, 0), Leave);
  again.con.poll_key();
  EXPECT_THROW(again.con.locate(0, 0), Leave);
  EXPECT_EQ(runs, 2);
}

TEST(ConsoleTraps, HelpTrapStates) {
  struct Case {
    TrapState state;
    int runs_while_set;
    int runs_after_on;
  };
  const Case cases[] = {{TrapState::Off, 0, 0}, {TrapState::Held, 0, 1}, {TrapState::On, 1, 1}};
  for (const Case& c : cases) {
    Machine m("{HELP}");
    int runs = 0;
    m.con.set_help_handler([&] { ++runs; });
    m.con.set_help_trap(c.state);
    m.con.poll_key();
    m.con.locate(0, 0);
    EXPECT_EQ(runs, c.runs_while_set) << static_cast<int>(c.state);
    m.con.set_help_trap(TrapState::On);
    m.con.locate(0, 0);
    EXPECT_EQ(runs, c.runs_after_on) << static_cast<int>(c.state);
  }
}

// --- line, field and number input ------------------------------------------

TEST(ConsoleInput, LineInputEchoesAndEndsOnTheNextRow) {
  Machine m("ab{LEFT}c{RET}");
  m.con.locate(5, 3);
  EXPECT_EQ(m.con.line_input("Name:"), "abc");
  EXPECT_EQ(m.row(3), "     Name:abc");
  EXPECT_EQ(m.con.cursor_col(), 0);
  EXPECT_EQ(m.con.cursor_row(), 4);
}

TEST(ConsoleInput, BackspaceRemovesAWholeFullWidthCharacter) {
  Machine m("aあ{BS}い{RET}");
  m.con.locate(0, 3);
  EXPECT_EQ(m.con.line_input(), lit("aい"));
  EXPECT_EQ(m.row(3), "aい");
  Machine emptied("あ{BS}{BS}{RET}");
  EXPECT_EQ(emptied.con.line_input(), "");
  EXPECT_EQ(emptied.row(0), "");
}

TEST(ConsoleInput, FunctionKeyLabelIsTypedIntoTheLine) {
  Machine m("x{F4}{RET}");
  m.con.set_key_label(4, "Jump");
  EXPECT_EQ(m.con.line_input(), "xJump");
}

TEST(ConsoleInput, EchoNeverLeavesTheRow) {
  Machine m(std::string(30, 'a') + "bcdefghij{RET}");
  m.con.locate(0, 6);
  m.con.print({"NEXT ROW"});
  m.con.locate(50, 5);
  std::string line = m.con.line_input();
  EXPECT_EQ(line, std::string(30, 'a') + "bcdefghij");
  // The last 30 bytes are shown in columns 50-79; row 6 is untouched.
  EXPECT_EQ(m.row(5).substr(50), std::string(21, 'a') + "bcdefghij");
  EXPECT_EQ(m.row(6), "NEXT ROW");
  EXPECT_EQ(m.con.cursor_row(), 6);
}

TEST(ConsoleInput, LineInputRefusesMoreThan255Bytes) {
  Machine m(std::string(256, 'z') + "{RET}");
  EXPECT_EQ(m.con.line_input(), std::string(255, 'z'));
  EXPECT_EQ(m.con.beep_count(), 1);
}

TEST(ConsoleInput, FieldInputRepeatsOnAStrayComma) {
  Machine m("a,b{RET}  \"c,d\"  {RET}");
  m.con.locate(10, 4);
  EXPECT_EQ(m.con.field_input("?"), "c,d");
  EXPECT_EQ(m.row(5), "初めからやり直してください");
  EXPECT_EQ(m.row(4), "          ?  \"c,d\"");
}

TEST(ConsoleInput, FieldRepeatAtTheLastRowFollowsTheScrolledRow) {
  Machine m("a,b{RET}c{RET}");
  m.con.set_text_window(1, Labels::Hidden);
  m.con.locate(0, 24);
  EXPECT_EQ(m.con.field_input(), "c");
  EXPECT_EQ(m.row(22), "c");
  EXPECT_EQ(m.row(23), "初めからやり直してください");
}

// After the repeat message the field is typed again where it started: the
// first attempt's echo is gone, wherever the window's scrolling moved it.
TEST(ConsoleInput, FieldRepeatLeavesNoTraceOfTheFirstAttempt) {
  struct Case {
    const char* what;
    int window_first;
    std::string before;  // printed at the start of the row first
    int col;
    int row;
    const char* prompt;
    std::vector<std::pair<int, std::string>> rows;
  };
  const std::string again = "初めからやり直してください";
  const Case cases[] = {
      // The message line above a window that starts at row 2 never scrolls.
      {"above the window", 2, "", 0, 1, "?", {{1, "?c"}, {2, again}}},
      // A prompt too long for the rest of the last row scrolls the window
      // once before the echo is placed.
      {"wrapped prompt",
       1,
       "before",
       70,
       24,
       "PROMPT-LONG:",
       {{21, "before"}, {22, "PROMPT-LONG:c"}, {23, again}}},
  };
  for (const Case& c : cases) {
    Machine m("abcdef,b{RET}c{RET}");
    m.con.set_text_window(c.window_first, Labels::Hidden);
    m.con.locate(0, c.row);
    m.con.print({c.before}, LineEnd::Stay);
    m.con.locate(c.col, c.row);
    EXPECT_EQ(m.con.field_input(c.prompt), "c") << c.what;
    for (const auto& [row, shown] : c.rows)
      EXPECT_EQ(m.row(row), shown) << c.what << ", row " << row;
  }
}

TEST(ConsoleInput, NumberInput) {
  struct Case {
    const char* script;
    double value;
    bool repeated;
  };
  const Case cases[] = {
      {"12{RET}", 12, false},      {" -3.5 {RET}", -3.5, false}, {"{RET}", 0, false},
      {"12x{RET}7{RET}", 7, true}, {"1,2{RET}8{RET}", 8, true},  {"1E999{RET}5{RET}", 5, true},
  };
  for (const Case& c : cases) {
    Machine m(c.script);
    m.con.locate(0, 2);
    EXPECT_EQ(m.con.number_input(), c.value) << c.script;
    EXPECT_EQ(m.row(3) == "初めからやり直してください", c.repeated) << c.script;
  }
}

TEST(ReadField, Rules) {
  struct Case {
    const char* line;
    std::optional<std::string> field;
  };
  const Case cases[] = {
      {"  abc  ", "abc"},        {"\"a,b\"", "a,b"}, {" \" x \" ", " x "}, {"a,b", std::nullopt},
      {"\"a\",b", std::nullopt}, {"", ""},           {"a\"b", "a\"b"},
  };
  for (const Case& c : cases) EXPECT_EQ(read_field(c.line), c.field) << c.line;
}

// --- graphics ------------------------------------------------------------

TEST(ConsoleGraphics, PlanesHoldColourBits) {
  Machine m;
  m.con.fill_box(8, 0, 15, 0, 6);  // yellow: red and green
  EXPECT_EQ(m.con.plane(Plane::Blue)[1], 0x00);
  EXPECT_EQ(m.con.plane(Plane::Red)[1], 0xFF);
  EXPECT_EQ(m.con.plane(Plane::Green)[1], 0xFF);
  m.con.line(0, 1, 0, 1, 1);
  EXPECT_EQ(m.con.plane(Plane::Blue)[80], 0x80);  // leftmost dot is the MSB
}

TEST(ConsoleGraphics, LinesAndBoxesIncludeBothEndsAndClip) {
  Machine m;
  m.con.line(10, 10, 13, 12, 2);
  EXPECT_EQ(m.con.pixel(10, 10), 2);
  EXPECT_EQ(m.con.pixel(13, 12), 2);
  m.con.box(639, 399, 600, 390, 5);
  EXPECT_EQ(m.con.pixel(600, 390), 5);
  EXPECT_EQ(m.con.pixel(639, 395), 5);
  EXPECT_EQ(m.con.pixel(620, 395), 0);
  m.con.fill_box(700, 500, 630, 395, 4);
  EXPECT_EQ(m.con.pixel(639, 399), 4);
  EXPECT_EQ(m.con.pixel(629, 399), 5);
  m.con.line(-50, -50, 1000, 1000, 3);  // clipped, no crash
  EXPECT_EQ(m.con.pixel(0, 0), 3);
}

TEST(ConsoleGraphics, PutGlyphDrawsAndMarks) {
  Machine m;
  m.con.put_glyph(100, 50, 0x2422, 6, 1);  // あ
  ASSERT_EQ(m.con.glyph_marks().size(), 1u);
  EXPECT_EQ(m.con.glyph_marks()[0].jis, 0x2422);
  int fg = 0;
  int bg = 0;
  for (int y = 50; y < 66; ++y) {
    for (int x = 100; x < 116; ++x) (m.con.pixel(x, y) == 6 ? fg : bg) += 1;
  }
  EXPECT_GT(fg, 10);
  EXPECT_EQ(fg + bg, 256);
  // A glyph drawn again at its place replaces its mark; a box that covers
  // a glyph completely takes its mark away, one that covers part keeps it.
  m.con.put_glyph(100, 50, 0x2424, 6, 1);
  m.con.put_glyph(200, 50, 0x2426, 6, 1);
  ASSERT_EQ(m.con.glyph_marks().size(), 2u);
  EXPECT_EQ(m.con.glyph_marks()[0].jis, 0x2424);
  EXPECT_EQ(m.con.glyph_marks()[1].jis, 0x2426);
  m.con.fill_box(90, 40, 120, 60, 0);
  m.con.fill_box(190, 40, 299, 99, 0);
  ASSERT_EQ(m.con.glyph_marks().size(), 1u);
  EXPECT_EQ(m.con.glyph_marks()[0].jis, 0x2424);
  m.con.clear_graphics();
  EXPECT_TRUE(m.con.glyph_marks().empty());
  EXPECT_EQ(m.con.pixel(100, 50), 0);
}

TEST(ConsoleGraphics, LoadPlaneCopiesBytesAndKeepsTheRest) {
  Machine m;
  m.con.fill_box(0, 0, 639, 399, 2);
  m.con.load_plane(Plane::Blue, std::string(80, '\xF0'));
  EXPECT_EQ(m.con.pixel(0, 0), 3);
  EXPECT_EQ(m.con.pixel(4, 0), 2);
  EXPECT_EQ(m.con.pixel(0, 1), 2);
}

TEST(ConsoleSound, BeepBuzzerAndPortAreCounted) {
  Machine m;
  m.con.beep();
  for (int i = 0; i < 12; ++i) {
    m.con.buzzer(true);
    m.con.buzzer(false);
  }
  m.con.port_write(255);
  EXPECT_EQ(m.con.beep_count(), 1);
  EXPECT_EQ(m.con.buzzer_switch_count(), 24);
  EXPECT_FALSE(m.con.buzzer_on());
  EXPECT_EQ(m.con.port_log(), std::vector<std::uint8_t>{255});
}

TEST(ConsoleSound, PortLogKeepsOnlyTheLatestWrites) {
  Machine m;
  for (int i = 0; i < 100000; ++i) m.con.port_write(static_cast<std::uint8_t>(i));
  EXPECT_EQ(m.con.port_write_count(), 100000);
  EXPECT_LE(m.con.port_log().size(), Console::kPortLogKept);
  EXPECT_EQ(m.con.port_log().back(), static_cast<std::uint8_t>(99999));
}

// A key loop reprints its indicators and resets the palette on every pass; a
// backend must see no change then, or it would redraw while nothing moves.
TEST(ConsoleRevision, RepeatingTheSameDrawingIsNoChange) {
  Machine m;
  m.con.set_text_window(1, Labels::Shown);
  m.con.set_key_label(1, "Copy");
  m.con.locate(52, 2);
  m.con.print({"Link to ", 25});
  m.con.fill_box(128, 49, 639, 62, 1);
  const std::uint64_t drawn = m.con.revision();
  m.con.set_text_window(1, Labels::Shown);
  m.con.set_key_label(1, "Copy");
  m.con.locate(52, 2);
  m.con.print({"Link to ", 25});
  m.con.reset_palette();
  m.con.set_colour(7);
  m.con.port_write(255);
  EXPECT_EQ(m.con.revision(), drawn);
  m.con.locate(52, 2);
  m.con.print({"Link to ", 26});
  EXPECT_NE(m.con.revision(), drawn);
}

TEST(ConsoleDump, RowsAsUtf8) {
  Machine m;
  m.con.print({lit("ｶﾅ漢字\\")});
  m.con.locate(79, 1);
  m.con.print({"\x81"}, LineEnd::Stay);  // a lone lead byte
  EXPECT_EQ(m.row(0), "ｶﾅ漢字\\");
  EXPECT_EQ(m.row(1), std::string(79, ' ') + "?");
  EXPECT_EQ(m.con.text_rows_utf8().size(), 25u);
}

// --- full-width characters in the text layer --------------------------------

// Text printed over part of a row of full-width characters: each character
// keeps two cells that know their halves, a cell written on its own leaves
// the other half of its character orphaned, and the dump shows an orphaned
// half as a blank.
TEST(ConsoleHalves, PrintingOverHalfACharacterLeavesTheOtherHalfAlone) {
  struct Case {
    int col;
    const char* text;
    const char* row;           // the dump of row 5 afterwards
    std::vector<int> orphans;  // columns left holding half a character
  };
  // "プログラム" stands at columns 24 to 33.
  const Case cases[] = {
      {25, "A", "                         Aログラム", {24}},
      {25, "【", "                         【 グラム", {24, 27}},
      {24, "【ERROR!】", "                        【ERROR!】", {}},
      {33, "x", "                        プログラ x", {32}},
      {23, "ab", "                       ab ログラム", {25}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Machine m;
    m.con.locate(24, 5);
    m.con.print({lit("プログラム")});
    m.con.locate(c.col, 5);
    m.con.print({lit(c.text)}, LineEnd::Stay);
    EXPECT_EQ(m.row(5), c.row);
    std::vector<int> orphans;
    for (int col = 0; col < Console::kCols; ++col) {
      const TextCell& cell = m.con.cell(col, 5);
      const bool paired = (col > 0 && m.con.cell(col - 1, 5).pairs_with(cell)) ||
                          (col + 1 < Console::kCols && cell.pairs_with(m.con.cell(col + 1, 5)));
      if (cell.half != Half::None && !paired) orphans.push_back(col);
    }
    EXPECT_EQ(orphans, c.orphans);
  }
}

// An orphaned half shows its own half of the glyph: the same dots as that
// half of the whole character.
TEST(ConsoleHalves, AnOrphanedHalfShowsItsOwnHalfGlyph) {
  Machine whole;
  whole.con.locate(24, 5);
  whole.con.print({lit("プロ")});
  Machine broken;
  broken.con.locate(24, 5);
  broken.con.print({lit("プロ")});
  broken.con.locate(25, 5);
  broken.con.print({"AB"}, LineEnd::Stay);  // takes プ's right half and ロ's left half
  const ComposedImage expected = compose(whole.con);
  const ComposedImage shown = compose(broken.con);
  auto same_cell = [&](int col) {
    for (int y = 80; y < 96; ++y) {
      for (int x = col * 8; x < col * 8 + 8; ++x) {
        if (expected[y * Console::kWidth + x] != shown[y * Console::kWidth + x]) return false;
      }
    }
    return true;
  };
  EXPECT_TRUE(same_cell(24)) << "left half of プ";
  EXPECT_TRUE(same_cell(27)) << "right half of ロ";
  EXPECT_FALSE(same_cell(25));
  EXPECT_EQ(broken.row(5), std::string(25, ' ') + "AB");
}

// The two places a refused field or number is typed again: back at the
// start with the prompt printed again, or below the repeat message with the
// question above left as it is.
TEST(ConsoleInput, RepeatsAtTheStartOrBelowTheMessage) {
  struct Case {
    Repeat repeat;
    bool number;
    std::vector<std::string> rows;  // rows 2 to 5
  };
  const std::string again = "初めからやり直してください";
  const Case cases[] = {
      {Repeat::AtStart, false, {"Q=c", again, "", ""}},
      {Repeat::BelowMessage, false, {"Q=a,b", again, "c", ""}},
      {Repeat::AtStart, true, {"Q=7", again, "", ""}},
      {Repeat::BelowMessage, true, {"Q=x1", again, "7", ""}},
  };
  for (const Case& c : cases) {
    Machine m(c.number ? "x1{RET}7{RET}" : "a,b{RET}c{RET}");
    m.con.locate(0, 2);
    m.con.print({"Q="}, LineEnd::Stay);
    if (c.number) {
      EXPECT_EQ(m.con.number_input("", c.repeat), 7);
    } else {
      EXPECT_EQ(m.con.field_input("", c.repeat), "c");
    }
    for (int row = 2; row <= 5; ++row) {
      EXPECT_EQ(m.row(row), c.rows[row - 2]) << static_cast<int>(c.repeat) << " row " << row;
    }
  }
}

// Repeated inputs never scroll the window. Below the message they walk two
// rows per refusal; when the next one would pass the window's last row they
// start over on the first row they used, on cleared rows, and once the
// answer is taken those rows show again what they showed before. An input
// with no room below for both the message and the answer repeats at its
// start, and its message never ends its line.
TEST(ConsoleInput, RepeatsNeverScrollTheWindow) {
  struct Case {
    const char* what;
    Labels labels;
    int row;  // of the input
    Repeat repeat;
    int refusals;
    std::vector<std::pair<int, std::string>> changed;  // rows not as before
  };
  const std::string again = "初めからやり直してください";
  const Case cases[] = {
      {"walks below the message",
       Labels::Hidden,
       22,
       Repeat::BelowMessage,
       1,
       {{22, "Q=a,b"}, {23, again}, {24, "cnder24"}}},  // typed over the row
      {"starts over from the second refusal",
       Labels::Hidden,
       22,
       Repeat::BelowMessage,
       2,
       {{22, "Q=a,b"}}},
      {"thirty refusals with the labels shown",
       Labels::Shown,
       1,
       Repeat::BelowMessage,
       30,
       {{1, "Q=a,b"}}},
      {"no room below for the answer",
       Labels::Shown,
       22,
       Repeat::BelowMessage,
       3,
       {{22, "Q=c"}, {23, again}}},
      {"at the start, on the row above the last",
       Labels::Shown,
       22,
       Repeat::AtStart,
       3,
       {{22, "Q=c"}, {23, again}}},
  };
  for (const Case& c : cases) {
    std::string script;
    for (int n = 0; n < c.refusals; ++n) script += "a,b{RET}";
    Machine m(script + "c{RET}");
    m.con.set_key_label(1, "Copy");
    m.con.set_text_window(1, c.labels);
    m.con.locate(0, 0);
    m.con.print({"TITLE"}, LineEnd::Stay);
    for (int row = 1; row <= m.con.window_last_row(); ++row) {
      if (row == c.row) continue;
      m.con.locate(0, row);
      m.con.print({"under" + std::to_string(row)}, LineEnd::Stay);
    }
    std::vector<std::string> before = m.con.text_rows_utf8();
    m.con.locate(0, c.row);
    m.con.print({"Q="}, LineEnd::Stay);
    EXPECT_EQ(m.con.field_input("", c.repeat), "c") << c.what;
    std::vector<std::string> expected = before;
    for (const auto& [row, text] : c.changed) expected[row] = text;
    EXPECT_EQ(m.con.text_rows_utf8(), expected) << c.what;
  }
}

// A work loop's check takes scripted keys and empty polls in turn, and a
// used-up script reads as no key, so the loop runs to its end.
TEST(ConsoleCheckKey, TakesTheScriptWithoutEndingTheRun) {
  Machine m("{IDLE 2}a");
  EXPECT_EQ(m.con.check_key(), "");
  EXPECT_EQ(m.con.check_key(), "");
  EXPECT_EQ(m.con.check_key(), "a");
  for (int i = 0; i < 1000; ++i) EXPECT_EQ(m.con.check_key(), "");
  EXPECT_THROW(m.con.poll_key(), ScriptEnded);
}

// --- pastes, the held HELP press and the input cursor ----------------------

// The events of `before`, a paste, then those of `after`.
std::vector<InputEvent> with_paste(std::string_view before, InputEvent paste,
                                   std::string_view after) {
  std::vector<InputEvent> events = parse_key_script(before);
  events.push_back(std::move(paste));
  for (InputEvent& e : parse_key_script(after)) events.push_back(std::move(e));
  return events;
}

TEST(PastedLine, FirstLineAfterOneTrailingBreak) {
  struct Case {
    std::string_view pasted;
    PastedLine first;
  };
  const Case cases[] = {
      {"Tokyo", {"Tokyo", false}},
      {"Tokyo\n", {"Tokyo", false}},
      {"Tokyo\r\n", {"Tokyo", false}},
      {"Tokyo\r", {"Tokyo", false}},
      {"abc\nd\ny\ny\n", {"abc", true}},
      {"abc\r\nd", {"abc", true}},
      {"abc\rd", {"abc", true}},
      {"abc\n\n", {"abc", true}},
      {"\n", {"", false}},
      {"\nabc", {"", true}},
      {"", {"", false}},
  };
  for (const Case& c : cases) EXPECT_EQ(first_pasted_line(c.pasted), c.first) << c.pasted;
}

// A paste types its first line into the input and never presses RETURN; what
// it leaves out costs one beep, however much it was.
TEST(ConsoleInput, APasteTypesItsFirstLine) {
  struct Case {
    const char* name;
    std::string before;
    InputEvent paste;
    std::size_t max_bytes;
    std::string line;
    int beeps;
  };
  const Case cases[] = {
      {"a copied line", "", InputEvent::paste("Tokyo\r\n"), 64, "Tokyo", 0},
      {"commands after the first line", "x", InputEvent::paste("abc\nd\ny\ny\n"), 64, "xabc", 1},
      {"past the row's 64 bytes", "", InputEvent::paste(std::string(70, 'p')), 64,
       std::string(64, 'p'), 1},
      {"a full-width character is not split", std::string(63, 'a'), InputEvent::paste(lit("漢字")),
       64, std::string(63, 'a'), 1},
      {"characters without a Shift-JIS form", "", InputEvent::paste("ab", 2), 64, "ab", 1},
      {"a tab is dropped as typed", "", InputEvent::paste("a\tb"), 64, "ab", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HeadlessBackend backend(with_paste(c.before, c.paste, "{RET}"));
    Console con(backend, testing::test_font());
    con.locate(16, 3);
    EXPECT_EQ(con.line_input({}, c.max_bytes), c.line);
    EXPECT_EQ(con.beep_count(), c.beeps);
    EXPECT_EQ(con.text_row_utf8(3), std::string(16, ' ') + sjis::to_utf8(c.line));
  }
}

TEST(ConsoleKeys, APasteOutsideAnInputIsDroppedWithABeep) {
  HeadlessBackend backend(with_paste("", InputEvent::paste("day\n"), "k"));
  Console con(backend, testing::test_font());
  EXPECT_EQ(con.poll_key(), "");
  EXPECT_EQ(con.beep_count(), 1);
  EXPECT_EQ(con.poll_key(), "k");
  HeadlessBackend waiting(with_paste("", InputEvent::paste("day"), "k"));
  Console any_key(waiting, testing::test_font());
  any_key.wait_any_key();  // "k", not the paste
  EXPECT_EQ(any_key.beep_count(), 1);
  EXPECT_THROW(any_key.poll_key(), ScriptEnded);
}

// HELP during an input waits for the input to end: the caller stores the
// typed line first, and the press runs at its next console call. With the
// trap off the press is dropped as ever.
TEST(ConsoleTraps, HelpDuringAnInputRunsAfterIt) {
  for (const TrapState state : {TrapState::On, TrapState::Off}) {
    Machine m("ab{HELP}c{RET}");
    std::string stored;
    std::string seen_by_help = "(not run)";
    m.con.set_help_handler([&] { seen_by_help = stored; });
    m.con.set_help_trap(state);
    stored = m.con.line_input();
    EXPECT_EQ(stored, "abc");
    EXPECT_EQ(seen_by_help, "(not run)");
    EXPECT_EQ(m.con.help_trap(), state);
    m.con.locate(0, 0);
    EXPECT_EQ(seen_by_help, state == TrapState::On ? "abc" : "(not run)");
  }
}

TEST(ConsoleTraps, HelpDuringARepeatedFieldWaitsForTheLastAnswer) {
  Machine m("a,{HELP}b{RET}c{RET}");
  int runs = 0;
  m.con.set_help_handler([&] { ++runs; });
  m.con.set_help_trap(TrapState::On);
  EXPECT_EQ(m.con.field_input(), "c");
  EXPECT_EQ(runs, 0);
  m.con.locate(0, 0);
  EXPECT_EQ(runs, 1);
}

// What a backend sees of the cursor each time it is shown the screen.
class CursorSpy : public HeadlessBackend {
 public:
  using HeadlessBackend::HeadlessBackend;
  void present(const Console& con) override { shown.push_back(con.input_cursor()); }
  std::vector<std::optional<Console::TextPos>> shown;
};

TEST(ConsoleInput, TheCursorShowsWhereTheNextCharacterGoesOnlyDuringAnInput) {
  CursorSpy spy(parse_key_script("a漢{BS}{RET}x"));
  Console con(spy, testing::test_font());
  con.locate(16, 5);
  con.print({"old row text"}, LineEnd::Stay);
  con.locate(16, 5);
  EXPECT_EQ(con.line_input(), "a");
  EXPECT_EQ(con.poll_key(), "x");
  using P = Console::TextPos;
  const std::vector<std::optional<P>> expected = {P{16, 5}, P{17, 5}, P{19, 5}, P{17, 5},
                                                  std::nullopt};
  EXPECT_EQ(spy.shown, expected);
  EXPECT_EQ(con.input_cursor(), std::nullopt);
}

// A screen that shows no row 24 (a terminal of 23 lines): the window ends at
// row 23 whether the labels are shown or not, and text put on row 24 goes to
// row 23.
class ShortScreen : public HeadlessBackend {
 public:
  using HeadlessBackend::HeadlessBackend;
  int last_shown_row() const override { return 23; }
};

TEST(ConsolePrint, AScreenWithoutRowTwentyFourEndsTheWindowAtRowTwentyThree) {
  ShortScreen screen(std::vector<InputEvent>{});
  Console con(screen, testing::test_font());
  con.set_text_window(2, Labels::Hidden);
  EXPECT_EQ(con.window_last_row(), 23);
  con.locate(0, 23);
  con.print({"last"});
  EXPECT_EQ(con.cursor_row(), 23);
  EXPECT_EQ(con.text_row_utf8(22), "last");
  con.locate(30, 24);
  con.print({" Hit any key"}, LineEnd::Stay);
  EXPECT_EQ(con.text_row_utf8(23), std::string(30, ' ') + " Hit any key");
  EXPECT_EQ(con.text_row_utf8(24), "");
  con.set_text_window(1, Labels::Shown);
  EXPECT_EQ(con.window_last_row(), 23);
}

}  // namespace
}  // namespace kartello
