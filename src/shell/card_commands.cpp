#include "shell/card_commands.h"

#include <charconv>
#include <iostream>
#include <memory>
#include <nlohmann/json.hpp>

#include "cards/page_scan.h"
#include "cards/search_match.h"
#include "errors/locations.h"
#include "platform/failure.h"
#include "platform/host_info.h"
#include "platform/output_file.h"
#include "platform/pdf_sheets.h"
#include "platform/printer.h"
#include "platform/text_reader.h"
#include "printing/print_layout.h"
#include "printing/print_run.h"
#include "store/deck_files.h"
#include "store/deck_reader.h"
#include "store/deck_text.h"

namespace kartello {

namespace {

constexpr int kMostWords = 6;
constexpr int kErrorExit = 2;

// Standard output in large pieces: a search may print a line for each of
// a million pages.
class Output {
 public:
  ~Output() { flush(); }
  void add(std::string_view text) {
    buffer_ += text;
    if (buffer_.size() >= kPiece) flush();
  }
  void line(std::string_view text) {
    add(text);
    add("\n");
  }
  void flush() {
    if (buffer_.empty()) return;
    write_standard_output(buffer_);
    buffer_.clear();
  }

 private:
  static constexpr std::size_t kPiece = std::size_t{1} << 16;
  std::string buffer_;
};

// Runs `work` and turns what it throws into a message and `failure_exit`.
template <class Work>
int reporting_failures(int failure_exit, Work work) {
  try {
    return work();
  } catch (const std::exception& e) {
    std::cerr << for_standard_error(std::string("kartello: ") + e.what()) << "\n";
  }
  return failure_exit;
}

std::unique_ptr<DeckReader> open_deck(const DeckLocation& location) {
  try {
    return std::make_unique<DeckReader>(location.drives, location.DD);
  } catch (const Failure& failure) {
    throw std::runtime_error(std::string("cannot read the deck: ") + failure.what());
  }
}

// What the user typed, in the deck's Shift-JIS.
std::string deck_word(const std::string& utf8) {
  std::string sjis;
  std::string fault;
  if (!deck_sjis(utf8, sjis, fault)) {
    throw std::runtime_error("the search word \"" + utf8 + "\" cannot be searched for: " + fault);
  }
  return sjis;
}

SearchRule rule_of(const SearchCommand& command) {
  SearchRule rule;
  if (command.rows) {
    if (command.words.size() != 1) {
      throw std::runtime_error("the search in chosen rows (--rows) takes exactly one word");
    }
    std::string fault;
    const std::optional<RowMarks> marks = parse_row_list(*command.rows, fault);
    if (!marks) throw std::runtime_error("--rows " + *command.rows + ": " + fault);
    rule.kind = SearchRule::Kind::Partial;
    rule.marked = *marks;
    rule.words.push_back(deck_word(command.words.front()));
    return rule;
  }
  if (command.words.empty() || command.words.size() > kMostWords) {
    throw std::runtime_error("the search takes 1 to 6 words");
  }
  for (const std::string& word : command.words) {
    // On the screen an empty word ends the list of words.
    if (word.empty()) {
      throw std::runtime_error("a word of the search cannot be empty (only with --rows)");
    }
    rule.words.push_back(deck_word(word));
  }
  return rule;
}

// Card text as the text forms print it. A deck may come from anywhere, and
// a row may hold control characters that a terminal would obey (escape
// sequences that set its title, clear it or move the cursor; a lone CR that
// writes over the line): on a terminal they are shown in caret notation (ESC
// as ^[), as the card screen shows them as blanks; a pipe or a file gets the
// text unchanged. JSON escapes them itself.
std::string shown(std::string_view sjis) {
  static const bool terminal = standard_output_is_terminal();
  std::string text = deck_utf8(sjis);
  return terminal ? caret_notation(text, false) : text;
}

std::string json_row(long page, int row, const std::string& caption, const std::string& text) {
  nlohmann::ordered_json json;
  json["page"] = page;
  json["row"] = row;
  json["caption"] = deck_utf8(caption);
  json["text"] = deck_utf8(text);
  return json.dump();
}

// Every page from 1 to the deck's highest that has a file, in order, with
// its rows and whether it qualifies by `rule` (and its rows' hits). The
// pages are read ahead by the search scan's readers.
template <class Visit>
void scan_deck(DeckReader& deck, const SearchRule& rule, ReadEngine engine, Visit visit) {
  PageScan pages(deck.folder(), deck.last_page(), rule, engine, usable_cores(),
                 MissingPages::Skipped);
  for (long p = 1; p <= deck.last_page(); ++p) {
    ScannedPage page = pages.take(p);
    if (page.source == ScannedPage::Source::Missing) continue;
    if (page.source == ScannedPage::Source::Loop) {
      // What the readers leave (a large file, a link, a fault) is read here,
      // where a fault is reported for its page.
      std::optional<PageRows> rows = deck.page(p);
      if (!rows) continue;
      page.qualifies = rule.test(*rows, page.hits);
      page.rows = std::make_unique<PageRows>(std::move(*rows));
    }
    if (!visit(p, page)) return;
  }
}

}  // namespace

std::optional<RowMarks> parse_row_list(std::string_view list, std::string& fault) {
  RowMarks marks{};
  const auto row_at = [&](std::string_view text, int& row) {
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), row);
    return error == std::errc() && end == text.data() + text.size() && row >= 1 && row <= kCardRows;
  };
  std::size_t pos = 0;
  for (;;) {
    const std::size_t comma = list.find(',', pos);
    const std::string_view item =
        list.substr(pos, comma == std::string_view::npos ? std::string_view::npos : comma - pos);
    const std::size_t dash = item.find('-');
    int first = 0;
    int last = 0;
    const bool good = dash == std::string_view::npos
                          ? row_at(item, first) && row_at(item, last)
                          : row_at(item.substr(0, dash), first) &&
                                row_at(item.substr(dash + 1), last) && first <= last;
    if (!good) {
      fault = "\"" + std::string(item) +
              "\" is no row from 1 to 20 nor a range of them (write rows as 1,3,5-7)";
      return std::nullopt;
    }
    for (int r = first; r <= last; ++r) marks[r] = true;
    if (comma == std::string_view::npos) return marks;
    pos = comma + 1;
  }
}

int run_search(const SearchCommand& command, const CommandLine& line) {
  return reporting_failures(kErrorExit, [&] {
    const SearchRule rule = rule_of(command);
    const std::unique_ptr<DeckReader> opened = open_deck(find_deck(line.drives, command.deck));
    DeckReader& deck = *opened;
    Output out;
    bool found = false;
    scan_deck(deck, rule, line.scan_engine, [&](long p, const ScannedPage& page) {
      if (!page.qualifies) return true;
      found = true;
      if (command.pages_only) {
        out.line(std::to_string(p));
        return true;
      }
      // The rows the screen colours: where a word was found.
      for (int h = 1; h <= kCardRows; ++h) {
        if (page.hits[h] == 0) continue;
        const std::string& text = (*page.rows)[h];
        out.line(command.json ? json_row(p, h, deck.caption(h), text)
                              : std::to_string(p) + ":" + std::to_string(h) + ":" + shown(text));
      }
      return true;
    });
    return found ? 0 : 1;
  });
}

namespace {

void show_card(Output& out, DeckReader& deck, long p, const PageRows& rows,
               const std::vector<std::string>& memo, bool json) {
  if (json) {
    nlohmann::ordered_json card;
    card["page"] = p;
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (int h = 1; h <= kCardRows; ++h) {
      list.push_back(
          {{"row", h}, {"caption", deck_utf8(deck.caption(h))}, {"text", deck_utf8(rows[h])}});
    }
    card["rows"] = std::move(list);
    card["picture"] = deck_utf8(rows[kPictureRow]);
    card["link"] = deck_utf8(rows[kLinkRow]);
    nlohmann::ordered_json lines = nlohmann::ordered_json::array();
    for (const std::string& m : memo) lines.push_back(deck_utf8(m));
    card["memo"] = std::move(lines);
    out.line(card.dump());
    return;
  }
  out.line("Page " + std::to_string(p));
  // Each row beside its caption, as the printout sets them.
  for (int h = 1; h <= kCardRows; ++h) {
    out.line(shown(printed_row(deck.caption(h), rows[h])));
  }
  out.line("Picture: " + shown(rows[kPictureRow]));
  out.line("Link: " + shown(rows[kLinkRow]));
  out.line("Memo:");
  for (const std::string& m : memo) out.line("  " + shown(m));
}

}  // namespace

int run_show(const ShowCommand& command, const CommandLine& line) {
  return reporting_failures(kErrorExit, [&] {
    const std::unique_ptr<DeckReader> opened = open_deck(find_deck(line.drives, command.deck));
    DeckReader& deck = *opened;
    Output out;
    bool first = true;
    for (const long p : command.pages) {
      // A page without a file is shown empty, as the card screen would.
      const PageRows rows = deck.page(p).value_or(PageRows{});
      const std::vector<std::string> memo = deck.memo(p);
      if (!first && !command.json) out.line("");
      first = false;
      show_card(out, deck, p, rows, memo, command.json);
    }
    return 0;
  });
}

int run_list(const ListCommand& command, const CommandLine& line) {
  return reporting_failures(kErrorExit, [&] {
    const std::unique_ptr<DeckReader> opened = open_deck(find_deck(line.drives, command.deck));
    DeckReader& deck = *opened;
    Output out;
    // A search without words takes every page, with its rows.
    scan_deck(deck, SearchRule{}, line.scan_engine, [&](long p, const ScannedPage& page) {
      const PageRows& rows = *page.rows;
      if (!rows_hold_anything(rows)) return true;
      int first = 0;
      for (int h = 1; h <= kCardRows && first == 0; ++h) {
        if (!rows[h].empty()) first = h;
      }
      const std::string text = first == 0 ? std::string() : rows[first];
      if (command.json) {
        out.line(json_row(p, first, first == 0 ? std::string() : deck.caption(first), text));
      } else {
        out.line(std::to_string(p) + ":" + shown(text));
      }
      return true;
    });
    return 0;
  });
}

int run_print(const PrintCommand& command, const CommandLine& line) {
  PrintRun run;
  std::unique_ptr<DeckReader> deck;
  const int opened = reporting_failures(kErrorExit, [&] {
    if (command.rows) {
      std::string fault;
      const std::optional<RowMarks> marks = parse_row_list(*command.rows, fault);
      if (!marks) throw std::runtime_error("--rows " + *command.rows + ": " + fault);
      run.chosen_rows = true;
      run.marked = *marks;
    }
    const DeckLocation location = find_deck(line.drives, command.deck);
    if (location.settings.size() >= 7) {
      run.sheets.KP = location.settings[4];
      run.sheets.NP = location.settings[5];
      run.sheets.AP = leading_number(location.settings[6]);
    }
    deck = open_deck(location);
    // The range the print menu takes: from page 1 on, up to the highest.
    if (command.from < kFirstPage || command.to > deck->last_page()) {
      throw std::runtime_error("the pages to print lie from 1 to the deck's highest page, " +
                               std::to_string(deck->last_page()));
    }
    // The menu prints nothing for such a range; a script is told instead,
    // as a reversed --rows range is refused.
    if (command.from > command.to) {
      throw std::runtime_error("the first page, " + std::to_string(command.from) +
                               ", is above the last, " + std::to_string(command.to));
    }
    if (line.printer.kind == PrinterSink::Kind::Pdf) require_pdf_font();
    return 0;
  });
  if (opened != 0) return opened;
  run.SP = static_cast<double>(command.from);
  run.EP = static_cast<double>(command.to);
  for (int r = 1; r <= kCardRows; ++r) run.captions[r] = deck->caption(r);

  Printer printer(line.printer);
  PrintRunSteps steps;
  steps.read_page = [&](double d, int& held) {
    held = 0;
    // A page without a file prints as an empty card.
    return deck->page(static_cast<long>(d), &held).value_or(PageRows{});
  };
  return reporting_failures(1, [&] {
    try {
      print_pages(printer, run, steps);
      printer.finish(kPrintJobEnd);
    } catch (...) {
      printer.abandon();
      throw;
    }
    return 0;
  });
}

}  // namespace kartello
