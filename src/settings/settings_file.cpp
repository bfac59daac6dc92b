#include "settings/settings_file.h"

#include "platform/number_format.h"
#include "platform/sjis.h"
#include "settings/value_format.h"
#include "store/item_labels.h"

namespace kartello {

namespace {

constexpr const char* kSettingsFile = "NOVASYS.DEF";

// Location numbers of the failing steps.
constexpr int kErlReadOpen = 5101;
constexpr int kErlReadValue = 5102;
constexpr int kErlReadClose = 5103;
constexpr int kErlWriteOpen = 5111;
constexpr int kErlWriteLine = 5112;
constexpr int kErlWriteClose = 5113;

}  // namespace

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
  app.route = ErrorRoute::DamagedSettings;
  DosFiles& f = app.files;
  State& st = app.st;
  f.open(kSettingsFile, 1, kErlReadOpen);
  st.DD = f.read_field(1, kErlReadValue);
  st.DR = f.read_field(1, kErlReadValue);
  st.DI = f.read_field(1, kErlReadValue);
  st.YNAME = f.read_field(1, kErlReadValue);
  st.KP = f.read_field(1, kErlReadValue);
  st.NP = f.read_field(1, kErlReadValue);
  st.AP = f.read_number(1, kErlReadValue);
  st.WC1 = saturate_int(f.read_number(1, kErlReadValue));
  st.WC2 = saturate_int(f.read_number(1, kErlReadValue));
  st.GLD = f.read_field(1, kErlReadValue);
  f.close_all(kErlReadClose);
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
  st.DD = st.DR.empty() ? st.DI : st.DR + ":" + st.DI;
  con.set_colour(2);
  con.locate(18, 12);
  con.print({sjis::lit("ただいま、ＤＥＦファイルを書き込み中・・・・・")}, LineEnd::Stay);
  con.set_colour(7);
  con.pause(2000);
  return {DEF_WRITE};
}

Screen DEF_WRITE(App& app) {
  DosFiles& f = app.files;
  const State& st = app.st;
  f.open(kSettingsFile, 1, kErlWriteOpen);
  for (const std::string& text : {st.DD, st.DR, st.DI, st.YNAME, st.KP, st.NP}) {
    f.write_line(1, text_value(text), kErlWriteLine);
  }
  f.write_line(1, display_number(st.AP), kErlWriteLine);
  f.write_line(1, display_number(st.WC1), kErlWriteLine);
  f.write_line(1, display_number(st.WC2), kErlWriteLine);
  f.write_line(1, text_value(st.GLD), kErlWriteLine);
  f.close_all(kErlWriteClose);
  return {WAKU_READ};
}

}  // namespace kartello
