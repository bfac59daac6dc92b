#include "store/deck_import.h"

#include <csv.h>

#include <algorithm>
#include <cctype>
#include <nlohmann/json.hpp>
#include <unordered_map>

#include "errors/locations.h"
#include "platform/text_reader.h"
#include "store/deck_text.h"
#include "store/item_labels.h"

namespace kartello {

namespace {

constexpr std::size_t kRowBytes = 64;
constexpr std::size_t kCaptionBytes = 16;

[[noreturn]] void refuse(std::string_view file, const std::string& where, const std::string& what) {
  throw ImportError(std::string(file) + ", " + where + ": " + what);
}

// The checks every text of a card or a caption passes before anything is
// written. Each returns the Shift-JIS form or refuses with `where`.
class TextChecks {
 public:
  TextChecks(std::string_view file, const ImportRules& rules) : file_(file), rules_(rules) {}

  std::string sjis(std::string_view utf8, const std::string& where) const {
    std::string out, fault;
    if (!deck_sjis(utf8, out, fault)) refuse(file_, where, fault);
    return out;
  }
  // A card row: 64 bytes at most unless long rows are taken; a lone CR or LF
  // is kept, but CR LF would end the row's line in the page file.
  std::string row(std::string_view utf8, const std::string& where) const {
    std::string text = line_text(utf8, where);
    if (text.size() > kRowBytes && !rules_.long_rows) {
      refuse(file_, where,
             "the row is " + std::to_string(text.size()) +
                 " bytes in Shift-JIS, more than the 64 of a card row (--long-rows takes it "
                 "whole)");
    }
    return text;
  }
  // Row 21 or 22, or any text stored as a line of its own.
  std::string line_text(std::string_view utf8, const std::string& where) const {
    std::string text = sjis(utf8, where);
    if (text.find("\r\n") != std::string::npos) {
      refuse(file_, where, "holds CR LF, which would end its line in the page file");
    }
    return text;
  }
  // A value of a file read field by field (a caption, a memo line, a
  // picture name): one line that the field rule gives back whole.
  std::string field(std::string_view utf8, const std::string& where) const {
    std::string text = sjis(utf8, where);
    if (text.find_first_of("\r\n") != std::string::npos) {
      refuse(file_, where, "holds a line break, which a line of its file cannot");
    }
    if (!field_reads_back(text) || text != trimmed(text)) {
      refuse(file_, where,
             "cannot be stored so that it reads back whole (blanks at its ends, a leading "
             "double quote, or a comma together with a double quote)");
    }
    return text;
  }
  std::string caption(std::string_view utf8, const std::string& where) const {
    std::string text = field(utf8, where);
    if (text.size() > kCaptionBytes) {
      refuse(file_, where,
             "the caption is " + std::to_string(text.size()) +
                 " bytes in Shift-JIS, more than the 16 of a caption");
    }
    return text;
  }
  long page(std::string_view text, const std::string& where) const {
    std::string_view digits = text;
    while (!digits.empty() && digits.front() == ' ') digits.remove_prefix(1);
    while (!digits.empty() && digits.back() == ' ') digits.remove_suffix(1);
    long value = 0;
    bool whole = !digits.empty() && digits.size() <= 7;
    for (char c : digits) {
      if (!std::isdigit(static_cast<unsigned char>(c))) whole = false;
      if (whole) value = value * 10 + (c - '0');
    }
    if (!whole || value < kFirstPage || value > kLastPage) {
      refuse(file_, where,
             "the page \"" + std::string(text) + "\" is not a whole number from 1 to 999999");
    }
    return value;
  }

 private:
  static std::string trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return std::string(text);
  }
  std::string_view file_;
  const ImportRules& rules_;
};

std::string_view without_bom(std::string_view bytes) {
  if (bytes.substr(0, 3) == "\xEF\xBB\xBF") bytes.remove_prefix(3);
  return bytes;
}

void check_no_page_twice(std::string_view file, const ImportFile& parsed) {
  std::unordered_map<long, std::size_t> first;
  for (std::size_t i = 0; i < parsed.cards.size(); ++i) {
    const long page = parsed.cards[i].page;
    if (page == 0) continue;
    const auto [at, fresh] = first.emplace(page, i);
    if (!fresh) {
      refuse(file, parsed.where[i],
             "page " + std::to_string(page) + " is given twice (first at " +
                 parsed.where[at->second] + ")");
    }
  }
}

// ---- CSV ----

std::string lower_ascii(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

int no_blanks(unsigned char) { return 0; }  // blanks are part of a field

struct CsvReader {
  std::string_view file;
  const ImportRules& rules;
  TextChecks checks;
  ImportFile result;

  // The record being read.
  std::vector<std::string> fields;
  long record_line = 0;
  bool in_record = false;
  long line = 0;
  std::string fault;  // the first fault, raised after the parser returns

  // The header's columns.
  bool have_header = false;
  std::size_t columns = 0;
  int page_column = -1, picture_column = -1, link_column = -1;
  std::vector<int> row_of_column;  // 1-based card row, 0 for none
  std::vector<std::string> names;

  CsvReader(std::string_view name, const ImportRules& r) : file(name), rules(r), checks(name, r) {}

  std::string where(std::size_t column) const {
    std::string text =
        "line " + std::to_string(record_line) + ", column " + std::to_string(column + 1);
    if (column < names.size() && !names[column].empty()) text += " (" + names[column] + ")";
    return text;
  }

  void header() {
    columns = fields.size();
    row_of_column.assign(columns, 0);
    names = fields;
    std::vector<std::string> captions;
    int rows = 0;
    for (std::size_t c = 0; c < columns; ++c) {
      if (!valid_utf8(fields[c])) refuse(file, where(c), "not valid UTF-8");
      const std::string name = lower_ascii(fields[c]);
      if (name == "page" && page_column < 0) {
        page_column = static_cast<int>(c);
      } else if (name == "picture" && picture_column < 0) {
        picture_column = static_cast<int>(c);
      } else if (name == "link" && link_column < 0) {
        link_column = static_cast<int>(c);
      } else {
        if (++rows > kCardRows) refuse(file, where(c), "more than 20 columns of card rows");
        row_of_column[c] = rows;
        // "row N" is how the export names an empty caption.
        const bool unnamed = fields[c] == "row " + std::to_string(rows);
        captions.push_back(unnamed ? "" : rules_captions(fields[c], where(c)));
      }
    }
    result.captions = std::move(captions);
    have_header = true;
  }

  std::string rules_captions(const std::string& text, const std::string& at) {
    // Captions are checked whole only when they are taken (--captions); a
    // spreadsheet's long headings are fine otherwise.
    return taking_captions ? checks.caption(text, at) : std::string();
  }
  bool taking_captions = false;

  void card() {
    if (fields.size() > columns) {
      refuse(file, "line " + std::to_string(record_line),
             "the line has " + std::to_string(fields.size()) + " fields, the header " +
                 std::to_string(columns));
    }
    DeckCard card;
    for (std::size_t c = 0; c < fields.size(); ++c) {
      const std::string at = where(c);
      if (static_cast<int>(c) == page_column) {
        if (!rules.ignore_pages) card.page = checks.page(fields[c], at);
      } else if (static_cast<int>(c) == picture_column) {
        card.rows[kPictureRow] = checks.line_text(fields[c], at);
      } else if (static_cast<int>(c) == link_column) {
        card.rows[kLinkRow] = checks.line_text(fields[c], at);
      } else {
        card.rows[row_of_column[c]] = checks.row(fields[c], at);
      }
    }
    if (page_column >= 0 && !rules.ignore_pages && card.page == 0) {
      refuse(file, where(page_column), "no page number");
    }
    result.cards.push_back(std::move(card));
    result.where.push_back("line " + std::to_string(record_line));
  }

  void end_record() {
    if (!fault.empty()) return;
    try {
      if (have_header) {
        card();
      } else {
        header();
      }
    } catch (const ImportError& e) {
      fault = e.what();
    }
    fields.clear();
    in_record = false;
  }

  static void on_field(void* text, std::size_t size, void* self) {
    auto* reader = static_cast<CsvReader*>(self);
    reader->fields.emplace_back(static_cast<const char*>(text), size);
  }
  static void on_record(int, void* self) { static_cast<CsvReader*>(self)->end_record(); }
};

// ---- JSON ----

using Json = nlohmann::json;

struct JsonReader {
  std::string_view file;
  const ImportRules& rules;
  TextChecks checks;
  ImportFile result;
  long index = 0;  // of the next element of "pages"

  JsonReader(std::string_view name, const ImportRules& r) : file(name), rules(r), checks(name, r) {}

  const std::string& text(const Json& value, const std::string& at) const {
    if (!value.is_string()) refuse(file, at, "not a text");
    return value.get_ref<const std::string&>();
  }
  const Json::array_t& list(const Json& value, const std::string& at, std::size_t most,
                            const char* what) const {
    if (!value.is_array()) refuse(file, at, "not a list");
    if (value.size() > most) {
      refuse(file, at, "more than " + std::to_string(most) + " " + what);
    }
    return value.get_ref<const Json::array_t&>();
  }
  long number(const Json& value, const std::string& at) const {
    if (!value.is_number_integer()) {
      refuse(file, at, "the page " + value.dump() + " is not a whole number from 1 to 999999");
    }
    const auto n = value.is_number_unsigned() ? static_cast<long long>(value.get<std::uint64_t>())
                                              : value.get<long long>();
    if (n < kFirstPage || n > kLastPage) {
      refuse(file, at, "the page " + value.dump() + " is not a whole number from 1 to 999999");
    }
    return static_cast<long>(n);
  }
  std::vector<std::string> fields(const Json& value, const std::string& at, std::size_t most,
                                  const char* what) const {
    std::vector<std::string> out;
    const Json::array_t& items = list(value, at, most, what);
    for (std::size_t i = 0; i < items.size(); ++i) {
      const std::string item_at = at + "/" + std::to_string(i);
      out.push_back(checks.field(text(items[i], item_at), item_at));
    }
    return out;
  }

  void page(const Json& value) {
    const std::string at = "/pages/" + std::to_string(index++);
    if (!value.is_object()) refuse(file, at, "not an object");
    DeckCard card;
    bool numbered = false;
    for (const auto& [key, item] : value.items()) {
      const std::string item_at = at + "/" + key;
      if (key == "page") {
        if (!rules.ignore_pages) card.page = number(item, item_at);
        numbered = true;
      } else if (key == "rows") {
        const Json::array_t& rows = list(item, item_at, kCardRows, "rows");
        for (std::size_t t = 0; t < rows.size(); ++t) {
          const std::string row_at = item_at + "/" + std::to_string(t);
          card.rows[t + 1] = checks.row(text(rows[t], row_at), row_at);
        }
      } else if (key == "picture") {
        card.rows[kPictureRow] = checks.line_text(text(item, item_at), item_at);
      } else if (key == "link") {
        card.rows[kLinkRow] = checks.line_text(text(item, item_at), item_at);
      } else if (key == "memo") {
        card.memo = fields(item, item_at, kMemoFields, "memo lines");
      } else if (key == "pictures") {
        card.pictures = fields(item, item_at, kPictureNames, "picture names");
      } else {
        refuse(file, item_at, "unknown key \"" + key + "\"");
      }
    }
    if (!numbered && !rules.ignore_pages) refuse(file, at, "no \"page\"");
    result.cards.push_back(std::move(card));
    result.where.push_back(at);
  }

  void top(const Json& document) {
    if (!document.is_object()) refuse(file, "/", "the document is not an object");
    bool pages = false;
    for (const auto& [key, item] : document.items()) {
      const std::string at = "/" + key;
      if (key == "captions") {
        std::vector<std::string> captions;
        const Json::array_t& items = list(item, at, kCaptions, "captions");
        for (std::size_t i = 0; i < items.size(); ++i) {
          const std::string item_at = at + "/" + std::to_string(i);
          captions.push_back(checks.caption(text(items[i], item_at), item_at));
        }
        result.captions = std::move(captions);
      } else if (key == "PAGE") {
        result.PAGE = number(item, at);
      } else if (key == "MPAGE") {
        result.MPAGE = number(item, at);
      } else if (key == "pages") {
        // The pages were taken one by one while parsing; what is left here
        // is an empty list, or something that is not a list.
        if (!item.is_array()) refuse(file, at, "not a list");
        pages = true;
      } else {
        refuse(file, at, "unknown key \"" + key + "\"");
      }
    }
    if (!pages) refuse(file, "/", "no \"pages\"");
  }
};

}  // namespace

DeckFormat guess_format(std::string_view name, std::string_view bytes) {
  const std::string lower = lower_ascii(name);
  if (lower.size() >= 5 && lower.compare(lower.size() - 5, 5, ".json") == 0) {
    return DeckFormat::Json;
  }
  if (lower.size() >= 4 && lower.compare(lower.size() - 4, 4, ".csv") == 0) return DeckFormat::Csv;
  bytes = without_bom(bytes);
  const auto first = bytes.find_first_not_of(" \t\r\n");
  return first != std::string_view::npos && (bytes[first] == '{' || bytes[first] == '[')
             ? DeckFormat::Json
             : DeckFormat::Csv;
}

ImportFile parse_import_csv(std::string_view name, std::string_view bytes,
                            const ImportRules& rules) {
  CsvReader reader(name, rules);
  reader.taking_captions = rules.captions;
  csv_parser parser;
  if (csv_init(&parser, CSV_STRICT | CSV_STRICT_FINI) != 0) {
    throw std::runtime_error("cannot start the CSV reader");
  }
  csv_set_space_func(&parser, no_blanks);
  bytes = without_bom(bytes);
  // Fed a line at a time, so that a fault can name its line.
  std::size_t pos = 0;
  bool broken = false;
  while (pos < bytes.size() && !broken && reader.fault.empty()) {
    std::size_t end = bytes.find('\n', pos);
    end = end == std::string_view::npos ? bytes.size() : end + 1;
    const std::string_view chunk = bytes.substr(pos, end - pos);
    ++reader.line;
    if (!reader.in_record && chunk.find_first_not_of("\r\n") != std::string_view::npos) {
      reader.in_record = true;
      reader.record_line = reader.line;
    }
    if (csv_parse(&parser, chunk.data(), chunk.size(), CsvReader::on_field, CsvReader::on_record,
                  &reader) != chunk.size()) {
      broken = true;
    }
    pos = end;
  }
  if (!broken && reader.fault.empty() &&
      csv_fini(&parser, CsvReader::on_field, CsvReader::on_record, &reader) != 0) {
    csv_free(&parser);
    refuse(name, "line " + std::to_string(reader.record_line),
           "a double quote opens a field that is never closed");
  }
  csv_free(&parser);
  if (broken) {
    refuse(name, "line " + std::to_string(reader.line),
           "a double quote inside a field that is not enclosed in double quotes, or text after "
           "a closing quote");
  }
  if (!reader.fault.empty()) throw ImportError(reader.fault);
  if (!reader.have_header) refuse(name, "line 1", "no header row");
  check_no_page_twice(name, reader.result);
  if (!rules.captions) reader.result.captions.reset();
  return std::move(reader.result);
}

ImportFile parse_import_json(std::string_view name, std::string_view bytes,
                             const ImportRules& rules) {
  JsonReader reader(name, rules);
  std::string top_key;
  // Each page is taken as soon as it is parsed and then dropped, so that a
  // large deck is never held as a JSON tree.
  Json::parser_callback_t take = [&](int depth, Json::parse_event_t event, Json& parsed) {
    if (depth == 1 && event == Json::parse_event_t::key) top_key = parsed.get<std::string>();
    if (depth == 2 && top_key == "pages" &&
        (event == Json::parse_event_t::object_end || event == Json::parse_event_t::array_end ||
         event == Json::parse_event_t::value)) {
      reader.page(parsed);
      return false;
    }
    return true;
  };
  Json document;
  try {
    document = Json::parse(without_bom(bytes), take);
  } catch (const Json::parse_error& e) {
    std::string what = e.what();
    const auto cut = what.find("] ");
    refuse(name, "JSON", cut == std::string::npos ? what : what.substr(cut + 2));
  }
  reader.top(document);
  check_no_page_twice(name, reader.result);
  if (!rules.captions) reader.result.captions.reset();
  return std::move(reader.result);
}

long import_cards(DosFiles& files, const DeckDirectory& deck, ImportFile file,
                  const ImportOptions& options, const ImportProgress& progress) {
  const std::optional<std::string> label_bytes = deck.read("KEMO_DAT.DEF");
  const std::optional<ItemLabelFile> labels =
      label_bytes ? parse_item_label_file(*label_bytes) : std::nullopt;
  ItemLabelFile next = labels.value_or(ItemLabelFile{});

  // The page of each card.
  long number = options.placement == Placement::Append ? next.MPAGE : 0;
  const long room = kLastPage - number;
  if (static_cast<long>(file.cards.size()) > room) {
    throw ImportError("the deck has room for " + std::to_string(room) + " more cards after page " +
                      std::to_string(number) + ", not " + std::to_string(file.cards.size()));
  }
  for (DeckCard& card : file.cards) {
    ++number;
    if (options.placement == Placement::Append || card.page == 0) card.page = number;
  }
  if (options.placement != Placement::Replace) {
    for (std::size_t i = 0; i < file.cards.size(); ++i) {
      const DeckCard existing = deck.card(file.cards[i].page);
      if (rows_hold_anything(existing.rows) || existing.memo || existing.pictures) {
        throw ImportError("page " + std::to_string(file.cards[i].page) +
                          " of the deck holds a card (" + file.where[i] +
                          " would overwrite it): give --replace to overwrite it, or --append to "
                          "add the cards after page " +
                          std::to_string(next.MPAGE));
      }
    }
  }

  long done = 0;
  long highest = 0;
  const WriteSteps page_steps{kImportPageOpen, kImportPageWrite, kImportPageClose};
  const WriteSteps field_steps{kImportFieldsOpen, kImportFieldsWrite, kImportFieldsClose};
  for (const DeckCard& card : file.cards) {
    const double page = static_cast<double>(card.page);
    // A card without rows (only a memo, say) leaves a missing page missing.
    if (rows_hold_anything(card.rows) || deck.read(base_name(page, kDeckName) + ".B98")) {
      write_page(files, page_file_name(deck.DD(), page, ".B98", kDeckName), card.rows, page_steps);
    }
    if (card.memo) {
      write_fields(files, page_file_name(deck.DD(), page, ".MEM", kDeckName), *card.memo,
                   field_steps);
    }
    if (card.pictures) {
      write_fields(files, page_file_name(deck.DD(), page, ".GLD", kDeckName), *card.pictures,
                   field_steps);
    }
    highest = std::max(highest, card.page);
    ++done;
    if (progress && done % 1000 == 0) progress(done, static_cast<long>(file.cards.size()));
  }

  // The item-label file last: a kill before it leaves whole page files and
  // the counters of before, which the program opens as they were.
  const long file_MPAGE = options.placement == Placement::Append ? 0 : file.MPAGE.value_or(0);
  next.MPAGE = std::max({next.MPAGE, highest, file_MPAGE});
  if (options.captions && file.PAGE) next.PAGE = *file.PAGE;
  if (next.MPAGE < next.PAGE) next.MPAGE = next.PAGE;
  if (options.captions && file.captions) next.captions = *file.captions;
  write_item_label_file(files, deck.DD(), next.MPAGE, next.PAGE, next.captions);
  if (progress) progress(done, static_cast<long>(file.cards.size()));
  return done;
}

}  // namespace kartello
