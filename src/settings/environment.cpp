#include "settings/environment.h"

#include <optional>
#include <string_view>
#include <utility>

#include "platform/keys.h"
#include "platform/sjis.h"
#include "platform/text_reader.h"
#include "settings/registry.h"
#include "settings/settings_file.h"
#include "shell/dialogs.h"

namespace kartello {

namespace {

using sjis::lit;

constexpr int kTextCol = 15;

constexpr const char* kColourNames[8] = {"黒", "青", "赤", "紫", "緑", "水色", "黄色", "白"};

// Blanks a row of the dialog from column 1, as the dialogs do before they
// write on it.
void blank_row(Console& con, int row) {
  con.locate(1, row);
  con.print_blanks(79);
}

// The dialog frame over the environment menu, with `rows` blanked.
void open_dialog(Console& con, std::initializer_list<int> rows) {
  settings_dialog_frame(con);
  for (int row : rows) blank_row(con, row);
}

// A declined dialog: its text and box go, and the menu is drawn again.
Screen decline(Console& con) {
  con.clear_text();
  hide_settings_dialog(con);
  return Screen::KANKYO;
}

// The confirmation of every dialog on row 23.
Answer confirm(Console& con) { return confirm_at(con, kTextCol, 23); }

// One key, echoed after the prompt that stands before the cursor.
std::string key_after_prompt(Console& con) {
  const std::string key = con.wait_key();
  con.print({key}, LineEnd::Stay);
  return key;
}

// A text setting typed at (15, 22) after `prompt`. A value the settings
// file could not give back as typed (see field_reads_back) is asked for
// again with the repeat message.
std::string text_setting(Console& con, std::string_view prompt) {
  con.locate(kTextCol, 22);
  return con.field_input(prompt, Repeat::AtStart, field_reads_back);
}

// The texts of a dialog that changes one text setting.
struct TextDialog {
  const char* title;        // row 19
  const char* now_before;   // row 20, before the value in use
  const char* now_after;    // and after it
  const char* request;      // row 21
  std::string_view prompt;  // row 22, before the input
};

// Shows the text setting `setting` and takes its new value, which is kept
// when the user confirms it.
Screen text_setting_dialog(App& app, const TextDialog& texts, std::string& setting) {
  Console& con = app.con;
  open_dialog(con, {19, 20, 21, 22});
  print_at(con, kTextCol, 19, lit(texts.title));
  con.locate(kTextCol, 20);
  print_fitted(con, lit(texts.now_before), setting, lit(texts.now_after));
  print_at(con, kTextCol, 21, lit(texts.request));
  std::string value = text_setting(con, texts.prompt);
  if (confirm(con) == Answer::No) return decline(con);
  setting = std::move(value);
  return Screen::DEF_MAKE;
}

}  // namespace

std::string colour_name(int colour) {
  if (colour < 0 || colour > 7) return {};
  return lit(kColourNames[colour]);
}

Screen KANKYO(App& app) {
  static constexpr MenuChoice kChoices[] = {{"1", "ドライブ変更　　＝１", Screen::DRIVE_C},
                                            {"2", "ディレクトリ変更＝２", Screen::DIR_C},
                                            {"3", "ＣＧ収納ﾃﾞｨﾚｸﾄﾘ ＝３", Screen::GLD_SET},
                                            {"4", "使用者名登録　　＝４", Screen::NAME_C},
                                            {"5", "入力時枠色変更　＝５", Screen::WAKU_COLOR},
                                            {},
                                            {"7", "初期設定に戻す　＝７", Screen::ALL_C},
                                            {},
                                            {"0", "メインメニュー　＝０", Screen::MENU},
                                            {}};
  return sub_menu(app.con, 361, kChoices);
}

Screen DRIVE_C(App& app) {
  Console& con = app.con;
  State& st = app.st;
  open_dialog(con, {19, 20, 21, 22});
  print_at(con, kTextCol, 19, lit("ドライブの変更を行います。"));
  con.locate(kTextCol, 20);
  print_fitted(con, lit("現在のドライブは["), st.DR, lit("]です。ドライブを入力してね！"));
  con.locate(kTextCol, 22);
  con.print({"Drive ="}, LineEnd::Stay);
  // Any key is a drive letter, except those the settings file cannot give
  // back: a blank is dropped and a comma or a quote splits the value when
  // it is read again.
  std::string drive;
  for (;;) {
    drive = con.wait_key();
    if (drive != " " && drive != "," && drive != "\"") break;
    con.beep();
  }
  con.print({drive}, LineEnd::Stay);
  if (confirm(con) == Answer::No) return decline(con);
  st.DR = drive;
  return Screen::DEF_MAKE;
}

Screen NAME_C(App& app) {
  return text_setting_dialog(
      app,
      {"使用者の名前を変更します。　　　", "現在の使用者は[", "]さんでした。",
       "使用する使用者の名前を登録して下さい。最大８０文字!", "What your name ?"},
      app.st.YNAME);
}

Screen GLD_SET(App& app) {
  return text_setting_dialog(
      app,
      {"ＣＧ収納ディレクトリを設定します。", "現在の収納場所は[", "]でした。",
       "変更する収納ディレクトリを入力して下さい。", "CG directory ="},
      app.st.GLD);
}

Screen WAKU_COLOR(App& app) {
  Console& con = app.con;
  State& st = app.st;
  open_dialog(con, {19, 20, 21});
  print_at(con, kTextCol, 19, lit("データ入力時の枠のカラー変更"));
  print_at(con, kTextCol, 20, lit("０＝黒　  １＝青　２＝赤　３＝紫　４＝緑　５＝水色"));
  print_at(con, kTextCol, 21, lit("６＝黄色　７＝白  通常はWaku=4  Data Waku=5"));
  con.locate(kTextCol, 22);
  con.print({lit("データ入力枠の色=")}, LineEnd::Stay);
  const std::string data_key = key_after_prompt(con);
  con.beep();
  blank_row(con, 22);
  con.locate(kTextCol, 22);
  con.print({lit("項目枠の色　　　=")}, LineEnd::Stay);
  const std::string item_key = key_after_prompt(con);
  con.beep();
  for (int row : {20, 21, 22}) blank_row(con, row);

  // A digit gives its value, any other key 0.
  const auto value = [](const std::string& key) {
    return key.size() == 1 && key[0] >= '0' && key[0] <= '9' ? key[0] - '0' : 0;
  };
  if (value(data_key) > 7 || value(item_key) > 7) {
    print_at(con, kTextCol, 23, lit("指定エラー"));
    return decline(con);
  }
  // A colour key takes effect at once, so the frames show it; any other key
  // changes nothing and stands in place of the name.
  const int old_WC1 = st.WC1;
  const int old_WC2 = st.WC2;
  const auto take = [&](const std::string& key, int& colour) {
    if (key.size() != 1 || key[0] < '0' || key[0] > '7') return key;
    colour = key[0] - '0';
    return colour_name(colour);
  };
  const std::string data_name = take(data_key, st.WC1);
  const std::string item_name = take(item_key, st.WC2);
  con.locate(kTextCol, 20);
  con.print({lit("データ枠の色　＝"), data_name});
  con.locate(kTextCol, 21);
  con.print({lit("項目枠の色　　＝"), item_name});
  if (confirm(con) == Answer::No) {
    // Refused colours are not kept: the frames stay as they were.
    st.WC1 = old_WC1;
    st.WC2 = old_WC2;
    return decline(con);
  }
  return Screen::DEF_MAKE;
}

Screen ALL_C(App& app) {
  Console& con = app.con;
  open_dialog(con, {19});
  print_at(con, kTextCol, 19, lit("現在の設定を全て初期化します。　"));
  print_at(con, kTextCol, 20, lit("Drive   =A:  ﾃﾞｨﾚｸﾄﾘｰ  =\\ (ｶﾚﾝﾄ)    CGﾃﾞｨﾚｸﾄﾘ =\\(ｶﾚﾝﾄ)"));
  print_at(con, kTextCol, 21, lit("使用者名=None   使用ページ=0（データは生きています）"));
  print_at(con, kTextCol, 22, lit("データ枠=水色　 項目枠    =緑"));
  if (confirm(con) == Answer::No) return decline(con);
  apply_reset_settings(app.st);
  return Screen::DEF_MAKE;
}

}  // namespace kartello
