#pragma once
// What a backend delivers to the console: typed characters, pasted text,
// function keys, the two trap keys, an empty poll, and a request to close the
// program.

#include <string>

namespace kartello {

struct InputEvent {
  enum class Kind {
    Char,      // `text` holds one Shift-JIS character (one or two bytes)
    Function,  // function key `number` 1-10: the console types its label
    Stop,      // the STOP key
    Help,      // the HELP key
    Idle,      // one poll that finds no key (key scripts: {IDLE n})
    Close,     // a request to end the program; `screen` says why
    Paste,     // `text` holds pasted Shift-JIS text, its line breaks (CR, LF,
               // CR LF) as they came; `number` counts the characters that had
               // no Shift-JIS form and were left out
  };
  // Why a close came: asked for (the window closed, SIGTERM), or the screen
  // is gone for good (the terminal hung up, the display connection broke).
  enum class Screen { Kept, HungUp, DisplayLost };
  Kind kind = Kind::Idle;
  std::string text;
  int number = 0;
  Screen screen = Screen::Kept;

  static InputEvent character(std::string sjis) { return {Kind::Char, std::move(sjis), 0}; }
  static InputEvent function(int n) { return {Kind::Function, {}, n}; }
  static InputEvent stop() { return {Kind::Stop, {}, 0}; }
  static InputEvent help() { return {Kind::Help, {}, 0}; }
  static InputEvent idle() { return {Kind::Idle, {}, 0}; }
  static InputEvent close(Screen screen = Screen::Kept) { return {Kind::Close, {}, 0, screen}; }
  static InputEvent paste(std::string sjis, int refused = 0) {
    return {Kind::Paste, std::move(sjis), refused};
  }
  bool operator==(const InputEvent&) const = default;
};

}  // namespace kartello
