/*
 * Turns a deck into CSV or JSON text, page by page, and hands it to the caller's sink. export_deck
 * writes a head from the item labels, reads each page through DeckDirectory::card, appends it with
 * the helper of the chosen format, and closes the JSON document at the end. The helpers append to
 * one shared buffer, which is emptied into the sink whenever it has grown large enough, so memory
 * use does not grow with the number of pages.
 */
#include "store/deck_export.h"

#include <csv.h>

#include <nlohmann/json.hpp>

#include "platform/failure.h"
#include "store/deck_text.h"

namespace kartello {

namespace {

// The buffer goes to the sink once a finished card brings it to this size (1 MiB), so a piece can
// be longer.
constexpr std::size_t kChunk = 1 << 20;

// The text of a CSV field: UTF-8, or the deck's bytes as they are.
std::string csv_text(std::string_view sjis, bool shift_jis) {
  return shift_jis ? std::string(sjis) : deck_utf8(sjis);
}

std::string caption_header(const std::optional<ItemLabelFile>& labels, int t, bool shift_jis) {
  const std::string caption =
      labels && t <= static_cast<int>(labels->captions.size()) ? labels->captions[t - 1] : "";
  // An empty third caption becomes "row 3", so no CSV column is nameless; the JSON head keeps it
  // as an empty string.
  return caption.empty() ? "row " + std::to_string(t) : csv_text(caption, shift_jis);
}

void append_csv_line(std::string& out, const DeckCard& card, bool shift_jis) {
  out += std::to_string(card.page);
  // Rows count from 1. The last two must be the picture and link rows, to stand under the header's
  // last two columns.
  for (int t = 1; t <= kPageRows; ++t) {
    out += ',';
    append_csv_field(out, csv_text(card.rows[t], shift_jis));
  }
  out += "\r\n";
}

// The library's dump() throws on invalid UTF-8 by default, so deck text goes through deck_utf8
// before it enters a JSON value.
nlohmann::ordered_json utf8_list(const std::vector<std::string>& texts) {
  nlohmann::ordered_json list = nlohmann::ordered_json::array();
  for (const std::string& text : texts) list.push_back(deck_utf8(text));
  return list;
}

void append_json_card(std::string& out, const DeckCard& card) {
  nlohmann::ordered_json page;
  page["page"] = card.page;
  nlohmann::ordered_json rows = nlohmann::ordered_json::array();
  for (int t = 1; t <= kCardRows; ++t) rows.push_back(deck_utf8(card.rows[t]));
  page["rows"] = std::move(rows);
  page["picture"] = deck_utf8(card.rows[kPictureRow]);
  page["link"] = deck_utf8(card.rows[kLinkRow]);
  if (card.memo) page["memo"] = utf8_list(*card.memo);
  if (card.pictures) page["pictures"] = utf8_list(*card.pictures);
  out += page.dump();
}

}  // namespace

void append_csv_field(std::string& out, std::string_view field) {
  // Testing single bytes also works for Shift-JIS: the second byte of a character is 0x40 or
  // higher, above all six characters looked for.
  const bool quote = field.find_first_of(",\"\r\n") != std::string_view::npos ||
                     (!field.empty() && (field.front() == ' ' || field.back() == ' ' ||
                                         field.front() == '\t' || field.back() == '\t'));
  if (!quote) {
    out += field;
    return;
  }
  const std::size_t start = out.size();
  // Room for the worst case, every byte a doubled quote plus the two around the field. For a"b
  // that is 8 bytes; 6 are used, and the second resize drops the rest.
  out.resize(start + field.size() * 2 + 2);
  const std::size_t n =
      csv_write2(out.data() + start, out.size() - start, field.data(), field.size(), '"');
  out.resize(start + n);
}

long export_deck(const DeckDirectory& deck, const std::optional<ItemLabelFile>& labels,
                 const ExportOptions& options, const ExportSink& sink,
                 const ExportProgress& progress, const SkippedPage& skipped) {
  const long MPAGE = labels ? labels->MPAGE : 1;
  const long PAGE = labels ? labels->PAGE : 1;
  std::string out;
  out.reserve(kChunk + 4096);
  if (options.format == DeckFormat::Csv) {
    out += "page";
    for (int t = 1; t <= kCardRows; ++t) {
      out += ',';
      append_csv_field(out, caption_header(labels, t, options.shift_jis));
    }
    out += ",picture,link\r\n";
  } else {
    nlohmann::ordered_json head;
    nlohmann::ordered_json captions = nlohmann::ordered_json::array();
    for (int t = 1; t <= kCardRows; ++t) {
      const bool held = labels && t <= static_cast<int>(labels->captions.size());
      captions.push_back(held ? deck_utf8(labels->captions[t - 1]) : "");
    }
    head["captions"] = std::move(captions);
    head["PAGE"] = PAGE;
    head["MPAGE"] = MPAGE;
    std::string text = head.dump();
    // Cutting the brace leaves the object open for the pages array; the "]}" after the loop closes
    // both.
    text.pop_back();  // the closing brace: the pages follow
    out += text + ",\"pages\":[";
  }

  long written = 0;
  for (long page = kFirstPage; page <= MPAGE; ++page) {
    DeckCard card;
    try {
      card = deck.card(page);
    } catch (const Failure& failure) {
      // Pieces already given to the sink stay there when this throws; the text still in the buffer
      // is lost.
      if (!options.skip_damaged) throw DamagedPage(page, failure.what());
      if (skipped) skipped(page, failure.what());
      continue;
    }
    // A CSV line carries the rows alone; JSON the memo and pictures too.
    const bool holds = rows_hold_anything(card.rows) ||
                       (options.format == DeckFormat::Json && (card.memo || card.pictures));
    if (holds || options.all) {
      if (options.format == DeckFormat::Csv) {
        append_csv_line(out, card, options.shift_jis);
      } else {
        // The separator depends on the cards written, not on the page number, so pages left out
        // leave no stray comma.
        out += written == 0 ? "\n" : ",\n";
        append_json_card(out, card);
      }
      ++written;
    }
    if (out.size() >= kChunk) {
      sink(out);
      out.clear();
    }
    if (progress && page % 1000 == 0) progress(page, MPAGE);
  }
  if (options.format == DeckFormat::Json) out += "\n]}\n";
  sink(out);
  if (progress) progress(MPAGE, MPAGE);
  return written;
}

}  // namespace kartello
