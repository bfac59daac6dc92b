#include "cards/jump_links.h"

#include <string>

#include "cards/card_screen.h"
#include "cards/commands.h"
#include "cards/page_load.h"
#include "cards/save_and_show.h"
#include "platform/keys.h"
#include "platform/sjis.h"
#include "shell/dialogs.h"
#include "store/page_format.h"

namespace kartello {

namespace {

using sjis::lit;

// The link word and its blank, in front of the target page in row 22.
constexpr std::string_view kLinkWord = "LINK ";
// A removed link: row 22 stays as long as it was written, but blank.
const std::string kRemovedLink(15, ' ');

// Following a link or going back to a page that cannot be shown: the page
// is shown again.
Screen link_refusal(App& app) {
  Console& con = app.con;
  con.beep();
  print_at(con, 0, 1, lit("リンク指定がされていないか、指定外です。Hit RETURN Key"));
  wait_for_one_of(con, {kReturn, " "});
  clear_message_line(con);
  return Screen::PAGE_NEXT;
}

}  // namespace

bool is_page_to_show(double number, long MPAGE) {
  return is_page_number(number) && number <= static_cast<double>(MPAGE);
}

Screen JUMP(App& app) {
  Console& con = app.con;
  State& st = app.st;
  con.locate(0, 1);
  con.print({"Input jump pae [1 to", st.MPAGE, "] ="}, LineEnd::Stay);
  const double JP = con.number_input({}, Repeat::BelowMessage);
  if (is_page_to_show(JP, st.MPAGE)) {
    st.PAGE = static_cast<long>(JP);
    return Screen::PAGE_NEXT;
  }
  con.beep();
  con.set_colour(2);
  print_at(con, 0, 1, lit("そのページは指定できません！！ hit retuen key!"));
  wait_for_one_of(con, {kReturn});
  con.set_colour(7);
  return Screen::PAGE_NEXT;
}

Screen LIK(App& app) {
  Console& con = app.con;
  State& st = app.st;
  drop_label_tail(con);
  // The question stays on the message line, which 79 blanks clear again: a
  // longer row is shown up to what fits.
  con.locate(0, 1);
  print_fitted(con, lit("現在の設定は["), st.MEMO[kLinkRow], lit("]です。 変更しますか？ [Y/N]"),
               kMessageLineCols - 1);
  if (ask_yes_no(con, OtherKeys::Ignored) == Answer::No) {
    clear_message_line(con);
    return Screen::DATA_INPUT;
  }
  clear_message_line(con);
  con.locate(0, 1);
  con.print({"LINK="}, LineEnd::Stay);
  const std::string answer = con.field_input();
  if (answer.empty() || answer == " ") {
    print_at(con, 0, 1, lit("リンクを解除しました。  Hit RERUEN Key!!!"));
    st.MEMO[kLinkRow] = kRemovedLink;
  } else {
    st.MEMO[kLinkRow] = std::string(kLinkWord) + answer;
    print_at(con, 0, 1, lit("リンクを設定しました。　Hit RETURN key!!!"));
  }
  wait_for_one_of(con, {kReturn, kEsc, " "});
  clear_message_line(con);
  return save_and_show(app);
}

Screen PPJ(App& app) {
  State& st = app.st;
  if (!is_page_to_show(st.LINO, st.MPAGE)) return link_refusal(app);
  st.BPAGE = st.PAGE;
  st.PAGE = static_cast<long>(st.LINO);
  return Screen::PAGE_NEXT;
}

Screen PPJ2(App& app) {
  State& st = app.st;
  if (!is_page_to_show(static_cast<double>(st.BPAGE), st.MPAGE)) return link_refusal(app);
  st.PAGE = st.BPAGE;
  st.BPAGE = 0;
  return Screen::PAGE_NEXT;
}

}  // namespace kartello
