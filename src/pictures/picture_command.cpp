#include "pictures/picture_command.h"

#include "cards/card_indicators.h"
#include "cards/card_layout.h"
#include "cards/commands.h"
#include "cards/save_and_show.h"
#include "errors/locations.h"
#include "platform/keys.h"
#include "platform/sjis.h"
#include "platform/text_reader.h"
#include "shell/dialogs.h"
#include "store/page_format.h"

namespace kartello {

namespace {

using sjis::lit;

constexpr int kFirstListRow = 3;
constexpr int kLastListRow = 22;
constexpr int kOldNameCol = 2;
constexpr int kNewNameCol = 13;
constexpr int kMarkCol = 11;
constexpr int kPromptCol = 30;
constexpr int kPromptRow = 15;
constexpr int kPromptBlanks = 49;
// The old names stand in their boxes (columns 2 to 10, before the ">"); a
// new name may use the rest of its row but never wraps into the next one.
constexpr int kOldNameCols = kMarkCol - kOldNameCol;
constexpr int kNewNameCols = Console::kCols - kNewNameCol;
// The columns of the message line the question leaves to the command.
constexpr int kShownCommandCols = 38;

void draw_list_entry_screen(Console& con) {
  con.clear_all();
  for (int y = 32; y <= 398; y += 2) con.line(0, y, 639, y, 1);
  con.box(0, 32, 639, 399, 6);
  print_at(con, 0, 1, lit("Ｇｌｏａｄ連続ファイル設定モード（ＧＦＩＬＥ）"));
  print_at(con, 27, 3, lit("　［最大２０画像までのデータファイル名を入力可能］"));
  print_at(con, 27, 5, lit("　　ファイル名入力は、名前だけで拡張子は要らない。"));
  print_at(con, 27, 6, lit("　　拡張子は、ベタファイルのみの選択です。"));
  print_at(con, 27, 7, lit("　　入力を終えたい時は、リターンキーのみを押してね"));
  print_at(con, 27, 8, lit("　★枠の左側は現在の設定。右側は更新のデータです。"));
  print_at(con, 27, 9, lit("　★左のデータは、このモードを抜けると無くなります。"));
  for (int y = 48; y <= 352; y += 16) {
    con.fill_box(13, y, 81, y + 16, 1);
    con.box(13, y, 81, y + 16, 3);
    con.fill_box(101, y, 169, y + 16, 1);
    con.box(101, y, 169, y + 16, 6);
  }
}

// The old list in the left column: an empty name shows "None" and leaves its
// row to the next name; rows no name reached show "None".
void show_old_list(Console& con, const std::vector<std::string>& names) {
  int row = kFirstListRow;
  for (const std::string& name : names) {
    if (row > kLastListRow) break;
    if (name.empty()) {
      print_at(con, kOldNameCol, row, "None");
      continue;
    }
    print_at(con, kOldNameCol, row, cell_text(name, kOldNameCols));
    ++row;
  }
  for (; row <= kLastListRow; ++row) print_at(con, kOldNameCol, row, "None");
}

// Name `n` of the new list; empty ends the list. A name the list file could
// not give back as typed is refused with a beep and the repeat message below
// the prompt, and asked again.
std::string input_name(Console& con, int n) {
  for (bool refused = false;; refused = true) {
    con.locate(kPromptCol, kPromptRow);
    con.print({"Input no", n, "="}, LineEnd::Stay);
    std::string name = con.line_input();
    const std::string shown = cell_text(name, kNewNameCols);
    print_at(con, kNewNameCol, n + 2, shown);
    con.locate(kPromptCol, kPromptRow);
    con.print_blanks(kPromptBlanks);
    if (field_reads_back(name)) {
      if (refused) {
        con.locate(kPromptCol, kPromptRow + 1);
        con.print_blanks(kPromptBlanks);
      }
      return name;
    }
    con.beep();
    print_at(con, kPromptCol, kPromptRow + 1, repeat_message());
    con.locate(kNewNameCol, n + 2);
    con.print_blanks(static_cast<int>(shown.size()));
  }
}

// Writes the new list over the old one in one replace. No name at all leaves
// an empty file, replaced the same way.
void write_list(App& app, const std::vector<std::string>& names) {
  const std::string file = picture_list_file(app.st, kPictureListName);
  write_fields(app.files, file, names,
               WriteSteps{kPictureListWriteOpen, kPictureListWrite, kPictureListWriteClose});
}

}  // namespace

std::string picture_list_file(const State& st, int location) {
  return page_file_name(st.DD, st.PAGE, ".GLD", location);
}

std::optional<Screen> GP(App& app) {
  Console& con = app.con;
  State& st = app.st;
  drop_label_tail(con);
  // The question stays on the message line, which 79 blanks clear again: a
  // longer command is shown up to what fits.
  con.locate(0, 1);
  con.print({lit("現在の設定は["), cell_text(st.MEMO[kPictureRow], kShownCommandCols),
             lit("]です。 変更しますか？ [Y/N]")});
  if (ask_yes_no(con, OtherKeys::Ignored) == Answer::No) {
    clear_message_line(con);
    return std::nullopt;
  }
  clear_message_line(con);
  con.locate(0, 1);
  st.MEMO[kPictureRow] = con.line_input("Command=");
  if (picture_kind(st.MEMO[kPictureRow]) == PictureKind::List) return list_entry(app);
  print_at(con, 0, 1, lit("コマンドを登録しました。Hit RETURN key!!!"));
  wait_for_one_of(con, {kReturn, kEsc, " "});
  clear_message_line(con);
  return save_and_show(app);
}

Screen list_entry(App& app) {
  Console& con = app.con;
  draw_list_entry_screen(con);
  // The old list stays in its file until the new one replaces it whole, so
  // a failure or a kill during the entry keeps it.
  const std::vector<std::string> old_names =
      read_fields(app.files, picture_list_file(app.st, kPictureListName), kMostListPictures,
                  ReadSteps{kPictureListReadOpen, kPictureListRead, kPictureListReadClose});
  show_old_list(con, old_names);

  con.set_help_trap(TrapState::Off);
  for (int r = kFirstListRow; r <= kLastListRow; ++r) print_at(con, kMarkCol, r, ">");
  std::vector<std::string> names;
  for (int n = 1; n <= kMostListPictures; ++n) {
    std::string name = input_name(con, n);
    if (name.empty()) break;
    names.push_back(std::move(name));
  }
  write_list(app, names);

  con.fill_box(237, 237, 347, 259, 7);
  con.box(237, 237, 347, 259, 3);
  con.locate(kPromptCol, kPromptRow);
  con.set_colour(2);
  con.print({lit("登録しました。")}, LineEnd::Stay);
  con.set_colour(7);
  con.wait_any_key();
  con.clear_all();
  return save_and_show(app);
}

}  // namespace kartello
