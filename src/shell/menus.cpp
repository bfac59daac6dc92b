#include "shell/menus.h"

#include "cards/captions.h"
#include "cards/page_load.h"
#include "errors/error_screens.h"
#include "errors/help_screen.h"
#include "errors/locations.h"
#include "platform/deck_lock.h"
#include "platform/sjis.h"
#include "printing/print_menu.h"
#include "settings/environment.h"
#include "settings/info.h"
#include "settings/settings_file.h"
#include "shell/deck_hold.h"
#include "shell/dialogs.h"
#include "shell/idle.h"
#include "shell/item_label_screens.h"
#include "shell/key_labels.h"
#include "shell/title.h"

namespace kartello {

namespace {

using sjis::lit;

// Polls of one showing of the main menu before the idle screen starts.
constexpr long kIdlePolls = 99999;

// The five main-menu captions, ten full-width characters each.
constexpr const char* kMenuCaptions[5] = {"データ入力関係　＝１", "情報表示　　　　＝２",
                                          "印刷関係　　　　＝３", "初期設定　　　　＝４",
                                          "終了　　　　　　＝９"};

// Draws a caption as graphics glyphs on panel slot `slot` (1-7).
void draw_caption(Console& con, const std::string& caption, int slot) {
  std::size_t pos = 0;
  for (int k = 0; k < 10 && pos + 1 < caption.size(); ++k, pos += 2) {
    const auto lead = static_cast<std::uint8_t>(caption[pos]);
    const auto trail = static_cast<std::uint8_t>(caption[pos + 1]);
    con.put_glyph(248 + 16 * k, 150 + 16 * slot, sjis::to_jis(lead, trail), 7, 1);
  }
}

// The title on row 0, above every later screen's text window. The cursor
// ends on row 1.
void draw_title_line(Console& con) {
  con.locate(0, 0);
  con.set_colour(5);
  con.print({lit("□□□Kartello□□□")}, LineEnd::Stay);
  con.set_colour(6);
  con.print({"    ", kVersion}, LineEnd::Stay);
  con.set_colour(4);
  con.print({kMakerLine});
}

}  // namespace

Screen START(App& app) {
  Console& con = app.con;
  app.st = State{};
  app.route = ErrorRoute::DamagedSettings;
  con.set_text_window(0, Labels::Hidden);
  con.clear_all();
  set_answer_labels(app);

  con.set_stop_handler([&app] { STOP_1(app); });
  con.set_help_handler([&app] { HELP_1(app); });
  con.set_help_trap(TrapState::Off);

  draw_title_line(con);
  con.set_text_window(1, Labels::Hidden);
  con.set_colour(7);

  for (int i = 0; i < 5; ++i) app.st.shell.MES[i + 1] = lit(kMenuCaptions[i]);

  DEF_READ(app);
  return Screen::WAKU_READ;
}

Screen MENU(App& app) {
  Console& con = app.con;
  State& st = app.st;
  app.route = ErrorRoute::General;
  con.set_stop_handler([&app] { STOP_1(app); });
  con.set_help_handler([&app] { HELP_1(app); });
  con.set_help_trap(TrapState::Off);

  // The deck is free for other writers while the program is here.
  app.deck_lock.reset();
  con.clear_all();
  con.set_text_window(1, Labels::Hidden);
  // A screen that used the whole screen (the idle screen, left by STOP) took
  // the title away; the main menu always shows it.
  draw_title_line(con);
  st.shell.MA = 0;
  // Every selection mode ends here, so that a selection abandoned with ESC or
  // by a failure never turns the next item-label editor into a selection.
  set_selection(st, Selection::None);
  con.set_colour(7);
  con.locate(0, 1);
  con.print_blanks(79);

  for (int y = 155; y <= 281; y += 2) con.line(240, y, 415, y, 1);
  con.box(237, 154, 416, 284, 2);
  for (int slot = 1; slot <= 7; ++slot) {
    if (slot == 5 || slot == 6) continue;
    ++st.shell.MA;
    draw_caption(con, st.shell.MES[st.shell.MA], slot);
  }

  st.shell.MCT = 0;
  const std::string long_vowel_mark = lit("ｰ");
  for (;;) {
    const std::string key = con.poll_key();
    con.port_write(255);
    con.reset_palette();
    if (++st.shell.MCT >= kIdlePolls) {
      st.shell.MCT = 0;
      return Screen::MON_DEF;
    }
    if (key == "1") return Screen::DATA_IN;
    if (key == "2") return Screen::INFO;
    if (key == "3") return Screen::OP;
    if (key == "4") return Screen::KANKYO;
    if (key == "9" || key == long_vowel_mark) throw ProgramEnd{};
  }
}

Screen DATA_IN(App& app) {
  Console& con = app.con;
  State& st = app.st;
  con.set_stop_handler([&app] { STOP_2(app); });

  static constexpr MenuChoice kChoices[] = {
      {"1", "データ入力　　　＝１", Screen::PAGE_NEXT}, {"3", "項目データ入力　＝３", Screen::WAKU},
      {"5", "データ閲覧　　　＝５", Screen::PAGE_NEXT}, {},
      {"0", "メインメニュー　＝０", Screen::MENU},      {}};
  draw_sub_menu(con, 295, kChoices);
  const MenuChoice& choice = choose_from_sub_menu(con, kChoices);
  if (choice.next == Screen::MENU) return Screen::MENU;
  // The deck is this program's alone from here to the main menu; its
  // captions and counters are read again, as another program may have
  // changed them meanwhile.
  if (!hold_data_directory(app)) return Screen::MENU;
  load_item_labels(app);
  if (choice.next == Screen::WAKU) return Screen::WAKU;
  con.clear_all();
  const bool entry = choice.key == "1";
  st.YY = entry ? 3 : 0;
  st.DN = entry ? CardMode::Entry : CardMode::Browse;
  return Screen::PAGE_NEXT;
}

}  // namespace kartello
