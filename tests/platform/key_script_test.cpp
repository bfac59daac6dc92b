/*
 * Checks how a key script in UTF-8 becomes input events and how the headless backend plays them
 * back. The parser yields one list of events with text already in Shift-JIS, or throws a
 * KeyScriptError that gives a position. The backend tests feed such a list to HeadlessBackend,
 * whose polls and waits use it up in order until ScriptEnded is thrown.
 */
#include "platform/key_script.h"

#include <gtest/gtest.h>

#include "platform/headless/headless_backend.h"

namespace kartello {
namespace {

// The parser keeps {IDLE n} as a single event with n in its number; only the backend spreads it
// over n polls.
InputEvent idle(int n) {
  InputEvent event = InputEvent::idle();
  event.number = n;
  return event;
}

TEST(KeyScript, NamesCharactersAndBlanks) {
  using E = InputEvent;
  const std::vector<InputEvent> expected = {
      E::character("a"),
      E::character(" "),
      E::character("\r"),
      E::character("\x1b"),
      E::character("\x1c"),
      E::character("\x1d"),
      E::character("\x1e"),
      E::character("\x1f"),
      E::character("\b"),
      E::function(1),
      E::function(10),
      E::stop(),
      E::help(),
      idle(250),
      E::character("{"),
      E::character("}"),
      E::character("\x82\xA0"),
      E::character("\xDD"),
  };
  // Names match in either case. "{{" gives a brace and the lone "}" after it stands for itself,
  // while the line end and tab between keys give no event.
  EXPECT_EQ(parse_key_script("a {RET}{esc}{Right}{LEFT}{UP}{DOWN}{BS}{F1}{f10}{STOP}{HELP}"
                             "{IDLE 250}{{}\n\tあﾝ"),
            expected);
}

TEST(KeyScript, ErrorsNameThePosition) {
  struct Case {
    const char* script;
    const char* position;
  };
  // Positions count from 1 and point at the opening brace of a bad name, not at the fault inside
  // it: in "ab{NOPE}" that is 3.
  const Case cases[] = {
      {"ab{NOPE}", "position 3"}, {"{F11}", "position 1"},  {"{F0}", "position 1"},
      {"x{RET", "position 2"},    {"{IDLE}", "position 1"}, {"{IDLE x}", "position 1"},
      {"ok😀", "position 3"},      {"a\xFF", "position 2"},  {"{RET\n}", "position 1"},
  };
  for (const Case& c : cases) {
    try {
      parse_key_script(c.script);
      ADD_FAILURE() << "no error for " << c.script;
    } catch (const KeyScriptError& error) {
      EXPECT_NE(std::string(error.what()).find(c.position), std::string::npos)
          << c.script << ": " << error.what();
    }
  }
}

TEST(KeyScript, BrokenUtf8IsToldApartFromTextWithoutShiftJis) {
  struct Case {
    const char* script;
    const char* message;
  };
  // U+D7FF is the last code point before the surrogates, so it is valid UTF-8 and must get the
  // other message.
  const Case cases[] = {
      {"a\xED\xA0\x80", "position 2: not valid UTF-8"},  // an encoded surrogate
      {"\xED\xBF\xBF", "position 1: not valid UTF-8"},   // the last surrogate
      {"\xE0\x80\xAF", "position 1: not valid UTF-8"},   // an overlong "/"
      {"\xC0\xAF", "position 1: not valid UTF-8"},
      {"\xF4\x90\x80\x80", "position 1: not valid UTF-8"},  // above U+10FFFF
      {"\xE3\x81", "position 1: not valid UTF-8"},          // cut short
      {"\xE3\x41\x82", "position 1: not valid UTF-8"},      // a missing continuation
      {"ok😀", "position 3: \"😀\" has no Shift-JIS form"},
      {"\xED\x9F\xBF", "position 1: \"\xED\x9F\xBF\" has no Shift-JIS form"},  // U+D7FF
  };
  for (const Case& c : cases) {
    try {
      parse_key_script(c.script);
      ADD_FAILURE() << "no error for " << c.script;
    } catch (const KeyScriptError& error) {
      EXPECT_EQ(std::string(error.what()), std::string("key script, ") + c.message);
    }
  }
}

TEST(HeadlessBackend, DeliversInOrderWithIdlePolls) {
  HeadlessBackend backend(parse_key_script("a{IDLE 2}{IDLE 0}b"));
  // A Discard poll takes nothing from the script: "a" is still there for the next Input poll.
  EXPECT_EQ(backend.poll_event(PollFor::Discard), std::nullopt);
  EXPECT_EQ(backend.poll_event(PollFor::Input), InputEvent::character("a"));
  // {IDLE 2} answers two polls and {IDLE 0} none, so "b" follows directly.
  EXPECT_EQ(backend.poll_event(PollFor::Input), InputEvent::idle());
  EXPECT_EQ(backend.poll_event(PollFor::Input), InputEvent::idle());
  EXPECT_FALSE(backend.script_used_up());
  EXPECT_EQ(backend.poll_event(PollFor::Input), InputEvent::character("b"));
  EXPECT_TRUE(backend.script_used_up());
  // At the end of the script only a request for input throws; discarding still finds nothing.
  EXPECT_EQ(backend.poll_event(PollFor::Discard), std::nullopt);
  EXPECT_THROW(backend.poll_event(PollFor::Input), ScriptEnded);
  EXPECT_THROW(backend.wait_event(), ScriptEnded);
}

TEST(HeadlessBackend, WaitLetsIdleTimePass) {
  HeadlessBackend backend(parse_key_script("{IDLE 100000}x"));
  EXPECT_EQ(backend.wait_event(), InputEvent::character("x"));
}

}  // namespace
}  // namespace kartello
