#include "cards/search.h"

#include <optional>
#include <string>
#include <string_view>

#include "cards/captions.h"
#include "cards/card_layout.h"
#include "cards/card_screen.h"
#include "cards/commands.h"
#include "cards/page_load.h"
#include "cards/page_scan.h"
#include "cards/search_match.h"
#include "errors/locations.h"
#include "platform/host_info.h"
#include "platform/keys.h"
#include "platform/sjis.h"
#include "shell/dialogs.h"
#include "store/page_format.h"

namespace kartello {

namespace {

using sjis::lit;

constexpr int kMostWords = 6;

constexpr ReadSteps kScanSteps{kScanOpen, kScanRead, kScanClose};

// The colour of a row shown on a qualifying page: yellow where more than
// one word was found, cyan where one was, white elsewhere.
int row_colour(int hits) { return hits > 1 ? 6 : hits == 1 ? 5 : 7; }

// Shows page `p`, which qualified, and asks whether to take it. True when
// the user takes it (any key but RETURN).
bool show_and_ask(App& app, const SearchRule& rule, long p, const PageRows& rows,
                  const RowHits& hits) {
  Console& con = app.con;
  // The partial search prints over the card screen without clearing it.
  if (rule.kind == SearchRule::Kind::Whole) con.clear_text();
  for (int j = 1; j <= kCardRows; ++j) {
    show_caption(con, j, app.st.MEMM[j]);
    show_card_row(con, j, rows[j], row_colour(hits[j]));
  }
  con.locate(0, 2);
  con.print({"PAGE =", p});
  con.locate(0, 1);
  con.print({lit("このページでよろしいですか？ 次のページ=RETURN ")}, LineEnd::Stay);
  return con.wait_key() != kReturn;
}

// The progress line on row 2. Pages pass unseen between frames, so the line
// it writes over may be longer than itself: the rest of the row is blanked.
void show_progress(Console& con, long p, long last) {
  con.locate(0, 2);
  con.print({"PAGE =", p, kZone, "Last =", last - p}, LineEnd::Stay);
  con.print_blanks(Console::kCols - con.cursor_col());
  con.locate(0, 3);
}

// Waits for the missing pages created behind the scan. The scan may have
// read far past a page whose create failed: the progress line goes back to
// that page, where the failure then goes to the error route.
void settle_creates(App& app, long last) {
  if (const std::optional<long> failed = app.files.behind_failure_tag()) {
    show_progress(app.con, *failed, last);
  }
  app.files.settle_behind();
}

// The scan over pages 1 to MPAGE (as it stands now), then the page load of
// PAGE: the page that was current, or the one the user took.
Screen scan(App& app, const SearchRule& rule) {
  Console& con = app.con;
  State& st = app.st;
  const long last = st.MPAGE;
  // The data directory is found once; the readers take its files from there.
  const DeckFolder folder = deck_folder(app.files, st.DD, kScanOpen);
  PageScan pages(folder, last, rule, app.scan_engine, usable_cores(), MissingPages::Created);
  // A missing page is created empty, so it is tested as an empty page.
  RowHits empty_hits{};
  const bool empty_qualifies = rule.test(PageRows{}, empty_hits);

  const auto name = [&](long p) {
    return page_file_name(st.DD, static_cast<double>(p), ".B98", kScanName);
  };

  for (long p = 1; p <= last; ++p) {
    ScannedPage page = pages.take(p);
    // The progress line is written for every page that is shown, read here
    // or last, and for every frame the console shows; between frames the
    // pages pass unseen, and writing it for each would cost more than
    // reading them.
    if (page.source == ScannedPage::Source::Loop || page.qualifies || p == last ||
        con.work_frame_due()) {
      show_progress(con, p, last);
    }
    if (page.source == ScannedPage::Source::Missing) {
      // Created behind the scan, in page order. Whatever the scan does next
      // that the user sees (a page shown, the end, an ESC, a page read here)
      // waits for it first, and its failure goes to the error route before.
      app.files.create_behind(
          folder.host_dir,
          page_file_name(folder.name_prefix, static_cast<double>(p), ".B98", kScanName), kScanOpen,
          std::move(page.made), p);
      page.qualifies = empty_qualifies;
      page.hits = empty_hits;
      if (page.qualifies) page.rows = std::make_unique<PageRows>();
    } else if (page.source == ScannedPage::Source::Loop) {
      settle_creates(app, last);
      // Created empty when missing; a failure goes to the error route here.
      auto rows = std::make_unique<PageRows>(read_page(app.files, name(p), kScanSteps));
      page.qualifies = rule.test(*rows, page.hits);
      page.rows = std::move(rows);
    }
    if (app.files.behind_failed()) settle_creates(app, last);
    if (con.check_key() == kEsc) {
      settle_creates(app, last);
      clear_message_line(con);
      return Screen::PAGE_NEXT;
    }
    if (page.qualifies) {
      settle_creates(app, last);
      if (show_and_ask(app, rule, p, *page.rows, page.hits)) {
        st.PAGE = p;
        break;
      }
    }
  }
  settle_creates(app, last);
  return Screen::PAGE_NEXT;
}

// The start check: with words (or none) typed, the scan; after ESC at the
// method question, the cancel message and the page that was current.
Screen start_check(App& app, int n, const SearchRule& rule) {
  Console& con = app.con;
  if (n > 0) {
    con.print({lit("検索を開始します。")});
    return scan(app, rule);
  }
  con.print({lit("検索を中止しました！！ Hit RETURN Key ")});
  wait_for_one_of(con, {kReturn});
  con.set_colour(7);
  return Screen::PAGE_NEXT;
}

// The words of the whole search, each typed on the message line (a whole
// line: blanks and commas are part of it), until an empty one or the sixth.
Screen word_entry(App& app) {
  Console& con = app.con;
  SearchState& search = app.st.search;
  SearchRule rule;
  int n = 1;
  for (;;) {
    clear_message_line(con);
    con.locate(0, 1);
    con.print({lit("検索文字("), n, ")"}, LineEnd::Stay);
    const std::string KN = con.line_input("=");
    if (KN.empty()) break;
    search.KAN[n] = KN;
    rule.words.push_back(KN);
    ++n;
    if (n > kMostWords) break;
  }
  return start_check(app, n, rule);
}

}  // namespace

Screen KANI_K(App& app) {
  Console& con = app.con;
  clear_message_line(con);
  con.locate(0, 1);
  con.print({lit("検索方法を選択して下さい。部分=1  全体=0")});
  const std::string partial_kana = lit("ﾇ");
  const std::string whole_kana = lit("ﾜ");
  for (;;) {
    const std::string key = con.poll_key();
    if (key == "1" || key == partial_kana) return Screen::BB_KEN;
    if (key == "0" || key == whole_kana) return word_entry(app);
    if (key == kEsc) return start_check(app, 0, {});
  }
}

Screen BB_KEN(App& app) {
  Console& con = app.con;
  State& st = app.st;
  set_selection(st, Selection::Search);
  // In browse mode YY is 0 and the box lies on row 0, where no bar is.
  fill_bar_box(con, st.YY, 0);
  clear_message_line(con);
  con.locate(20, 2);
  con.print_blanks(59);
  con.locate(0, 1);
  con.print({lit("指定された部分を検索します。項目を選択して下さい"), lit("（［Ｇ］キーで決定）")});
  return Screen::WAKU_SELECT;
}

Screen BB_KEN_WORD(App& app) {
  Console& con = app.con;
  State& st = app.st;
  clear_message_line(con);
  con.locate(0, 1);
  const std::string KN = con.field_input("Sarching Key Word =");
  con.clear_graphics();
  draw_card_frames(con, st.WC1, st.WC2);

  SearchRule rule;
  rule.kind = SearchRule::Kind::Partial;
  rule.words.push_back(KN);
  for (int h = 1; h <= kCardRows; ++h) rule.marked[h] = st.BK[h] == 1;
  return start_check(app, 1, rule);
}

}  // namespace kartello
