#include "cards/memo.h"

#include <string>
#include <vector>

#include "cards/card_layout.h"
#include "cards/commands.h"
#include "cards/page_load.h"
#include "errors/locations.h"
#include "platform/sjis.h"
#include "platform/text_reader.h"
#include "shell/dialogs.h"
#include "store/page_format.h"

namespace kartello {

namespace {

using sjis::lit;

// A memo keeps 16 lines of at most 37 bytes, the columns behind "Memo=" up
// to the input limit mark. A 17th line, from a file written elsewhere, is
// still shown on the window's last row.
constexpr int kMemoLinesKept = 16;
constexpr int kMemoLinesShown = 17;
constexpr std::size_t kMemoLineBytes = 37;
constexpr int kMemoCol = 41;
constexpr int kMemoLineCols = 38;
constexpr int kFirstLineRow = 7;

constexpr ReadSteps kMemoReadSteps{kMemoReadOpen, kMemoReadField, kMemoReadClose};
constexpr WriteSteps kMemoWriteSteps{kMemoWriteOpen, kMemoWriteLine, kMemoWriteClose};

std::string memo_file_name(const State& st) {
  return page_file_name(st.DD, st.PAGE, ".MEM", kMemoName);
}

// The window over the right half; the captions and the first 24 columns of
// each row stay visible beside it. Its text area is cleared down to the row
// of a 17th line, so that no line of an earlier showing stays in it, and out
// to the last column, so that no row's last character shows over the frame.
void draw_memo_window(Console& con) {
  for (int r = 5; r <= kFirstLineRow + kMemoLinesShown - 1; ++r) {
    con.locate(40, r);
    con.print_blanks(Console::kCols - 40);
  }
  con.fill_box(318, 78, 639, 385, 6);
  con.fill_box(320, 80, 637, 383, 0);
  for (int y = 80; y <= 382; y += 2) con.line(320, y, 637, y, 1);
  con.line(321, 96, 637, 96, 2);
  print_at(con, 53, 5, lit("Ｍ  Ｅ  Ｍ  Ｏ"));
}

// Memo line `i` (1-17) inside the window: clipped to it, and the line is
// not ended, which on the window's last row would scroll the screen.
void show_memo_line(Console& con, int i, std::string_view text) {
  con.locate(kMemoCol, kFirstLineRow + i - 1);
  con.print_blanks(kMemoLineCols);
  con.locate(kMemoCol, kFirstLineRow + i - 1);
  con.print({cell_text(text, kMemoLineCols)}, LineEnd::Stay);
}

// Types the memo again from its first line. An empty answer ends it; a line
// the memo file could not give back as typed is asked again with the repeat
// message, a line too long with a beep; a 17th line is refused with a beep
// and ends it. The file is replaced whole by the lines typed, so a failed
// write keeps the old memo.
void rewrite_memo(App& app) {
  Console& con = app.con;
  con.line(336, 16, 336, 32, 2);
  std::vector<std::string> lines;
  int a = 0;
  for (;;) {
    clear_message_line(con);
    a += 1;
    con.locate(0, 1);
    const std::string answer = con.field_input("Memo=", Repeat::AtStart, field_reads_back);
    if (answer.empty()) break;
    if (answer.size() > kMemoLineBytes) {
      con.beep();
      a -= 1;
      continue;
    }
    if (a > kMemoLinesKept) {
      con.beep();
      break;
    }
    lines.push_back(answer);
    show_memo_line(con, a, answer);
  }
  const std::string name = memo_file_name(app.st);
  // No line at all replaces the memo by an empty file, as any save does.
  write_fields(app.files, name, lines, kMemoWriteSteps);
  clear_message_line(con);
}

}  // namespace

Screen MEMO_1(App& app) { return MEMO_1(app, MemoUse::Change); }

Screen MEMO_1(App& app, MemoUse MM) {
  Console& con = app.con;
  draw_memo_window(con);
  // Opening the memo, even to read it, leaves a memo file for the page.
  const std::vector<std::string> lines =
      read_fields(app.files, memo_file_name(app.st), kMemoLinesShown, kMemoReadSteps);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    show_memo_line(con, static_cast<int>(i) + 1, lines[i]);
  }
  return MEMO_INPUT(app, MM);
}

Screen MEMO_INPUT(App& app) { return MEMO_INPUT(app, MemoUse::Change); }

Screen MEMO_INPUT(App& app, MemoUse MM) {
  Console& con = app.con;
  if (MM == MemoUse::Read) {
    con.wait_any_key();
    con.clear_all();
    return Screen::PAGE_NEXT;
  }
  con.beep();
  print_at(con, 0, 1, lit("ＭＥＭＯの内容を変更しますか？[Y/N]"));
  if (ask_yes_no(con, OtherKeys::Decline) == Answer::No) {
    con.clear_all();
    return Screen::PAGE_NEXT;
  }
  rewrite_memo(app);
  return Screen::MEMO_1;
}

}  // namespace kartello
