#include "settings/info.h"

#include <algorithm>
#include <optional>
#include <string_view>

#include "errors/locations.h"
#include "platform/host_info.h"
#include "platform/sjis.h"
#include "settings/environment.h"
#include "settings/settings_file.h"
#include "shell/dialogs.h"
#include "shell/title.h"
#include "store/item_labels.h"

namespace kartello {

namespace {

using sjis::lit;

constexpr int kLabelCol = 5;
// Columns from the label column to the end of a row.
constexpr int kRowRoom = 80 - kLabelCol - 1;

// A colour's name in four columns; no name for a number outside 0-7.
std::string padded_colour_name(int colour) {
  std::string name = colour_name(colour);
  if (name.empty()) return name;
  while (name.size() < 4) name += ' ';
  return name;
}

std::string page_feed_text(const std::string& KP) {
  if (KP == "Page on") return lit("ページごとに改行");
  if (KP == "Page Off") return lit("ページに関係なく連続印刷");
  // Only a declined printer dialog leaves another value: it is shown as it is.
  return KP;
}

// A host text (UTF-8) for the screen: characters without a Shift-JIS form
// show as "?", and a text too long for `cols` columns keeps its end, where a
// path names its file.
std::string host_text(std::string_view utf8, int cols) {
  std::string shown;
  for (std::size_t pos = 0; pos < utf8.size();) {
    std::size_t length = 1;
    const auto lead = static_cast<unsigned char>(utf8[pos]);
    if (lead >= 0xF0) {
      length = 4;
    } else if (lead >= 0xE0) {
      length = 3;
    } else if (lead >= 0xC0) {
      length = 2;
    }
    length = std::min(length, utf8.size() - pos);
    const std::optional<std::string> sjis_char = sjis::from_utf8(utf8.substr(pos, length));
    shown += sjis_char && !sjis_char->empty() && static_cast<unsigned char>((*sjis_char)[0]) >= 0x20
                 ? *sjis_char
                 : std::string("?");
    pos += length;
  }
  if (static_cast<int>(shown.size()) <= cols) return shown;
  // Drops whole characters from the front until "..." and the rest fit.
  std::size_t start = 0;
  while (static_cast<int>(shown.size() - start) + 3 > cols) {
    start += sjis::char_length(shown, start);
  }
  return "..." + shown.substr(start);
}

void print_row(Console& con, int row, std::initializer_list<PrintItem> items) {
  con.locate(kLabelCol, row);
  con.print(items);
}

// The counters of the deck the drive and directory on this screen name:
// those in memory when they were loaded from it, else its file's, read
// without writing anything (a save that was stopped or failed leaves the
// settings naming a deck whose counters were never loaded).
PageCounters named_deck_counters(App& app) {
  const State& st = app.st;
  const std::string named = data_path(st.DR, st.DI);
  if (st.labels_DD == named) return {st.MPAGE, st.PAGE};
  return peek_page_counters(app.files, named, kInfoCounters);
}

// A label and a text setting on `row`: a value of any length is cut to the
// room the row leaves, so it never runs onto the rows below.
void print_value_row(Console& con, int row, std::string_view label, std::string_view value) {
  con.locate(kLabelCol, row);
  print_fitted(con, label, value, {}, kLabelCol + kRowRoom - 1);
}

}  // namespace

std::string byte_count_text(std::uint64_t bytes) { return " " + std::to_string(bytes) + " "; }

Screen INFO(App& app) {
  Console& con = app.con;
  const State& st = app.st;
  con.clear_all();
  const std::string page_feed = page_feed_text(st.KP);
  const std::string data_frame = padded_colour_name(st.WC1);
  const std::string item_frame = padded_colour_name(st.WC2);
  for (int y = 32; y <= 398; y += 2) con.line(0, y, 639, y, 1);
  con.box(0, 32, 639, 399, 6);

  print_at(con, 26, 3, lit("インフォメーション（設定情報参照）"));
  print_at(con, 19, 4, "DEF file =NOVASYS.DEF  &  Data DEF =KEMO_DAT.DEF");
  print_value_row(con, 6, lit("データ収納ドライブ　　　= "), st.DR);
  print_value_row(con, 7, lit("データ収納ディレクトリ  = "), st.DI);
  print_value_row(con, 8, lit("Ｃ  Ｇ収納ディレクトリ  = "), st.GLD);
  // A drive that does not exist fails here, and nothing more is drawn.
  const std::uint64_t free = app.files.free_bytes(st.DR + ":", kInfoFreeBytes);
  print_row(con, 9, {lit("ドライブ残り容量        ="), byte_count_text(free), "Byte"});
  const PageCounters counters = named_deck_counters(app);
  print_row(con, 10, {lit("データの最大ページ　　　= 1 to"), counters.MPAGE});
  print_row(con, 11, {lit("現在作業中のページ　　　= "), counters.PAGE});
  print_value_row(con, 12, lit("プリンター改ページ      = "), page_feed);
  print_value_row(con, 13, lit("プリンターナンバー印刷  = "), st.NP);
  print_row(con, 14, {lit("プリンター最大行数      ="), st.AP, lit("行")});
  print_value_row(con, 15, lit("使用者氏名              = "), st.YNAME);
  print_row(con, 16, {lit("データ枠の色            = "), data_frame, "(", st.WC1, ")"});
  print_row(con, 17, {lit("項目枠の色              = "), item_frame, "(", st.WC2, ")"});

  con.set_colour(6);
  print_at(con, 26, 18, lit("Ｓｙｓｔｅｍインフォメーション"));
  print_row(con, 19, {lit("Kartello　System "), kVersion});
  const std::string environment = operating_system() + " / " + con.backend_name();
  print_row(con, 20, {"Environment = ", host_text(environment, kRowRoom - 14)});
  // Where the program and its README are, the second path below the first.
  const std::string program = program_path();
  const std::string readme = readme_path();
  print_row(con, 21,
            {"Program / README = ", host_text(program.empty() ? "?" : program, kRowRoom - 19)});
  con.locate(kLabelCol + 19, 22);
  con.print(
      {host_text(readme.empty() ? "(no README.md beside the program)" : readme, kRowRoom - 19)});
  con.locate(30, 24);
  con.print({" Hit any key"}, LineEnd::Stay);
  con.wait_any_key();
  return Screen::MENU;
}

}  // namespace kartello
