/*
 * Loads and saves the ten settings as a plain sequence of values, with no names beside them. A
 * save goes through DEF_MAKE, which rebuilds DD from DR and DI, and then DEF_WRITE, which puts the
 * fields of State on disk and leads on to the item-label load. DEF_READ takes the values back in
 * the same order.
 */
#include "settings/settings_file.h"

#include "errors/locations.h"
#include "platform/number_format.h"
#include "platform/sjis.h"
#include "platform/text_reader.h"
#include "settings/value_format.h"
#include "shell/deck_hold.h"
#include "shell/item_label_screens.h"

namespace kartello {

namespace {

constexpr const char* kSettingsFile = "NOVASYS.DEF";

}  // namespace

std::string data_path(std::string_view DR, std::string_view DI) {
  if (DR.empty()) return std::string(DI);
  return std::string(DR) + ":" + std::string(DI);
}

void apply_reset_settings(State& st) {
  st.DR = "A";
  st.DI = "\\";
  st.GLD = "\\";
  st.YNAME = "None";
  st.WC1 = 5;
  st.WC2 = 4;
  st.AP = 56;
  st.KP = "Page on";
  st.NP = "Yes";
}

void DEF_READ(App& app) {
  // Set before the open, so that a failure in any step below takes the damaged-settings route; it
  // is still set on return.
  app.route = ErrorRoute::DamagedSettings;
  DosFiles& f = app.files;
  State& st = app.st;
  f.open(kSettingsFile, 1, kSettingsReadOpen);
  st.DD = f.read_field(1, kSettingsReadValue);
  st.DR = f.read_field(1, kSettingsReadValue);
  st.DI = f.read_field(1, kSettingsReadValue);
  st.YNAME = f.read_field(1, kSettingsReadValue);
  st.KP = f.read_field(1, kSettingsReadValue);
  st.NP = f.read_field(1, kSettingsReadValue);
  st.AP = f.read_number(1, kSettingsReadValue);
  // Read as a double and clamped, so 1e10 becomes INT_MAX instead of an undefined conversion.
  st.WC1 = saturate_int(f.read_number(1, kSettingsReadValue));
  st.WC2 = saturate_int(f.read_number(1, kSettingsReadValue));
  st.GLD = f.read_field(1, kSettingsReadValue);
  f.close_all(kSettingsReadClose);
}

Screen DEF_MAKE(App& app) {
  Console& con = app.con;
  State& st = app.st;
  con.fill_box(100, 190, 539, 210, 7);
  con.box(100, 190, 539, 210, 1);
  con.set_colour(0);
  con.locate(18, 12);
  con.print({sjis::lit("ＤＥＦファイル設定中！しばらくお待ち下さい！！")}, LineEnd::Stay);
  con.set_colour(7);
  con.pause(4000);
  // DR "A" and DI "\" give "A:\". CH_DIR changes only DI, so DD is stale until this line.
  st.DD = data_path(st.DR, st.DI);
  con.set_colour(2);
  con.locate(18, 12);
  con.print({sjis::lit("ただいま、ＤＥＦファイルを書き込み中・・・・・")}, LineEnd::Stay);
  con.set_colour(7);
  con.pause(2000);
  return Screen::DEF_WRITE;
}

Screen DEF_WRITE(App& app) {
  DosFiles& f = app.files;
  const State& st = app.st;
  // The working directory's files are written under its lock, as a deck's.
  const std::unique_ptr<DeckLock> lock = hold_for_write(app, kSettingsFile, kSettingsWriteOpen);
  if (!lock) return Screen::MENU;
  f.open(kSettingsFile, 1, kSettingsWriteOpen);
  // Position alone identifies a value: this order must match DEF_READ, or values land in the wrong
  // fields.
  for (const std::string& text : {st.DD, st.DR, st.DI, st.YNAME, st.KP, st.NP}) {
    f.write_line(1, field_value(text), kSettingsWriteLine);
  }
  f.write_line(1, display_number(st.AP), kSettingsWriteLine);
  f.write_line(1, display_number(st.WC1), kSettingsWriteLine);
  f.write_line(1, display_number(st.WC2), kSettingsWriteLine);
  f.write_line(1, field_value(st.GLD), kSettingsWriteLine);
  f.close_all(kSettingsWriteClose);
  return Screen::WAKU_READ;
}

}  // namespace kartello
