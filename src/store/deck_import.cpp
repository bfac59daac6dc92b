/*
 * Turns a CSV or JSON file of cards into the page, memo, picture-list and item-label files of a
 * deck. import_deck picks a parser; CsvFeeder drives libcsv into CsvReader, while JsonCards
 * receives nlohmann's SAX events, and both hold no more than the card being read. TextChecks
 * converts and bounds the texts, and a finished card goes straight to the CardSink inside
 * import_deck. That sink numbers the card, compares it with the deck and stages the changed files.
 * The item-label file is staged after the last card, since its counter depends on the highest page
 * written, and one commit then ends the import.
 */
#include "store/deck_import.h"

#include <csv.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <iterator>
#include <memory>
#include <nlohmann/json.hpp>

#include "errors/locations.h"
#include "platform/dos_names.h"
#include "platform/failure.h"
#include "platform/file_flags.h"
#include "platform/multi_file_commit.h"
#include "platform/number_format.h"
#include "platform/text_reader.h"
#include "store/deck_text.h"
#include "store/item_labels.h"

namespace kartello {

namespace {

// The refusal texts in this file spell limits such as 64, 16, 20 and 999999 out in words, so a
// changed constant needs its messages changed too.
constexpr std::size_t kRowBytes = 64;
constexpr std::size_t kCaptionBytes = 16;
constexpr std::size_t kReadBytes = 64 * 1024;
constexpr std::size_t kCsvFieldGrowth = 64 * 1024;
// A CSV record holds at most the 20 rows, the page, the picture command
// and the link, each of them a line at most (and the separators).
constexpr std::size_t kMostCsvRecordBytes = (kPageRows + 1) * (kMostCsvLineBytes + 3);
// Page, picture, link and 20 rows; more columns are refused while the
// header is read, before they fill memory.
constexpr std::size_t kMostCsvColumns = 3 + kCardRows;
constexpr const char* kShiftJisHint =
    " (a CSV saved by a Japanese spreadsheet is often Shift-JIS: give --encoding shift_jis)";

[[noreturn]] void refuse(std::string_view file, const std::string& where, const std::string& what) {
  throw ImportError(std::string(file) + ", " + where + ": " + what);
}

// Only whole multiples are given in MiB, so a bound is never rounded in a message: 2097152 becomes
// "2 MiB", while 1500000 stays "1500000 bytes".
std::string mib(std::size_t bytes) {
  return bytes % (1 << 20) == 0 ? std::to_string(bytes >> 20) + " MiB"
                                : std::to_string(bytes) + " bytes";
}

// The checks every text of a card or a caption passes before anything is
// written. Each returns the Shift-JIS form or refuses with `where`.
class TextChecks {
 public:
  TextChecks(std::string_view file, const ImportRules& rules, CsvEncoding encoding)
      : file_(file), rules_(rules), encoding_(encoding) {}

  // The sizes checked further on are those of this result, not of the text in the file. A kanji of
  // three bytes in UTF-8 counts as two there.
  std::string sjis(std::string_view text, const std::string& where) const {
    // A Shift-JIS file holds the deck's own bytes, whatever they are.
    if (encoding_ == CsvEncoding::ShiftJis) return std::string(text);
    std::string out, fault;
    if (!deck_sjis(text, out, fault)) {
      if (fault == "not valid UTF-8" && hint_encoding) fault += kShiftJisHint;
      refuse(file_, where, fault);
    }
    return out;
  }
  // A card row: 64 bytes at most unless long rows are taken, and never
  // more than the longest line the program reads; a lone CR or LF is kept,
  // but CR LF would end the row's line in the page file.
  std::string row(std::string_view text, const std::string& where) const {
    // line_text comes first, so --long-rows lifts the 64-byte limit but not the bound on a line or
    // the ban on CR LF. With two-byte characters, 32 fit a row, and a 33rd makes 66 bytes and is
    // refused.
    std::string row_text = line_text(text, where);
    if (row_text.size() > kRowBytes && !rules_.long_rows) {
      refuse(file_, where,
             "the row is " + std::to_string(row_text.size()) +
                 " bytes in Shift-JIS, more than the 64 of a card row (--long-rows takes it "
                 "whole)");
    }
    return row_text;
  }
  // Row 21 or 22, or any text stored as a line of its own.
  std::string line_text(std::string_view text, const std::string& where) const {
    // row and field both build on this check, and the picture and link texts use it directly. The
    // order matters for the length test, which must see the converted bytes because those are what
    // the page file stores.
    std::string line = sjis(text, where);
    if (line.find("\r\n") != std::string::npos) {
      refuse(file_, where, "holds CR LF, which would end its line in the page file");
    }
    if (line.size() > DosFiles::kMaxLineBytes) {
      refuse(file_, where,
             "the text is " + std::to_string(line.size()) + " bytes in Shift-JIS, more than the " +
                 mib(DosFiles::kMaxLineBytes) + " of the longest line Kartello reads");
    }
    return line;
  }
  // A value of a file read field by field (a caption, a memo line, a
  // picture name): one line that the field rule gives back whole.
  std::string field(std::string_view text, const std::string& where) const {
    // Adds to line_text the rules for files read value by value. A lone CR or LF, which a card row
    // may keep, is refused here.
    std::string value = line_text(text, where);
    if (value.find_first_of("\r\n") != std::string::npos) {
      refuse(file_, where, "holds a line break, which a line of its file cannot");
    }
    // Both tests are needed: field_reads_back asks whether the reader's field rule returns the
    // value whole, and the comparison with trimmed refuses spaces or tabs at either end. Refusing
    // is chosen over storing a value that would come back changed.
    if (!field_reads_back(value) || value != trimmed(value)) {
      refuse(file_, where,
             "cannot be stored so that it reads back whole (blanks at its ends, a leading "
             "double quote, or a comma together with a double quote)");
    }
    return value;
  }
  std::string caption(std::string_view text, const std::string& where) const {
    // The limit applies after the field rules and counts Shift-JIS bytes: eight two-byte
    // characters make 16 and pass, nine make 18 and are refused.
    std::string value = field(text, where);
    if (value.size() > kCaptionBytes) {
      refuse(file_, where,
             "the caption is " + std::to_string(value.size()) +
                 " bytes in Shift-JIS, more than the 16 of a caption");
    }
    return value;
  }
  long page(std::string_view text, const std::string& where) const {
    // Spaces around the number are dropped, but tabs are not. The original text is kept for the
    // message.
    std::string_view digits = text;
    while (!digits.empty() && digits.front() == ' ') digits.remove_prefix(1);
    while (!digits.empty() && digits.back() == ' ') digits.remove_suffix(1);
    long value = 0;
    // Seven digits at most keep the sum far from overflowing a long, yet leave room for leading
    // zeros: "0000012" is page 12. "1234567" passes this test and fails the range test below. An
    // empty text is not whole, so it is refused too.
    bool whole = !digits.empty() && digits.size() <= 7;
    for (char c : digits) {
      if (!std::isdigit(static_cast<unsigned char>(c))) whole = false;
      if (whole) value = value * 10 + (c - '0');
    }
    if (!whole || value < kFirstPage || value > kLastPage) {
      refuse(file_, where,
             "the page \"" + shown(text) + "\" is not a whole number from 1 to 999999");
    }
    return value;
  }
  // A text of the file as a message may show it: valid UTF-8, not too long.
  std::string shown(std::string_view text) const {
    std::string utf8 = encoding_ == CsvEncoding::ShiftJis ? deck_utf8(text) : std::string(text);
    if (!valid_utf8(utf8)) return "(not UTF-8)";
    if (utf8.size() > 40) utf8 = utf8.substr(0, 40) + "...";
    return valid_utf8(utf8) ? utf8 : "(a long text)";
  }

  // Set by CsvReader when the file is read as UTF-8. JsonCards leaves it false, because the hint
  // speaks of a CSV and of an option for its encoding.
  bool hint_encoding = false;

 private:
  static std::string trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return std::string(text);
  }
  // The name is a view and the rules are a reference, so the caller's objects must outlive this
  // one and the parsers that contain it.
  std::string_view file_;
  const ImportRules& rules_;
  CsvEncoding encoding_;
};

std::string_view without_bom(std::string_view bytes) {
  // substr from position 0 is valid for a text shorter than three bytes; it then simply does not
  // compare equal.
  if (bytes.substr(0, 3) == "\xEF\xBB\xBF") bytes.remove_prefix(3);
  return bytes;
}

std::string lower_ascii(std::string_view text) {
  std::string out(text);
  // The cast to unsigned char is required: tolower is undefined for a negative char, which a byte
  // of a multi-byte character can be.
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// ---- CSV ----

int no_blanks(unsigned char) { return 0; }  // blanks are part of a field

// The state shared by libcsv's callbacks and CsvFeeder. The feeder sets the line numbers and adds
// up the bytes, on_field collects fields, and on_record hands them to header for the first record
// and to card for those after it.
struct CsvReader {
  std::string_view file;
  const ImportRules& rules;
  TextChecks checks;
  const CardSink& sink;
  ImportHead head;

  // The record being read.
  std::vector<std::string> fields;
  // The line where the record starts, which can be lower than `line`, since a quoted field may
  // contain line breaks. Messages about a record or its columns use this one.
  long record_line = 0;
  bool in_record = false;
  std::size_t record_bytes = 0;
  long line = 0;
  std::string fault;  // the first fault, raised after the parser returns

  // The header's columns.
  bool have_header = false;
  std::size_t columns = 0;
  // Zero-based columns, with -1 for a column the header does not have. card tests these before it
  // looks at row_of_column, whose entry for such a column stays 0.
  int page_column = -1, picture_column = -1, link_column = -1;
  std::vector<int> row_of_column;  // 1-based card row, 0 for none
  std::vector<std::string> names;  // the header as it stands, for messages

  CsvReader(std::string_view name, const ImportRules& r, const CardSink& s)
      : file(name), rules(r), checks(name, r, r.encoding), sink(s) {
    checks.hint_encoding = r.encoding == CsvEncoding::Utf8;
  }

  std::string where(std::size_t column) const {
    std::string text =
        "line " + std::to_string(record_line) + ", column " + std::to_string(column + 1);
    if (column < names.size() && !names[column].empty()) {
      text += " (" + checks.shown(names[column]) + ")";
    }
    return text;
  }

  // The captions of the deck are names for the columns only when each
  // names one row.
  bool deck_captions_unique() const {
    std::vector<std::string> held;
    // Empty captions are left out, because several unnamed rows are no ambiguity: an empty caption
    // is never matched by row_named. Sorting brings equal captions together, so one look at
    // neighbours finds a duplicate.
    for (const std::string& caption : rules.deck_captions) {
      if (!caption.empty()) held.push_back(caption);
    }
    std::sort(held.begin(), held.end());
    return std::adjacent_find(held.begin(), held.end()) == held.end();
  }

  // The row a header name names: a caption of the deck or "row N"; 0 for
  // none.
  int row_named(const std::string& name) const {
    // The deck's captions are compared as Shift-JIS bytes, so a UTF-8 name is converted first; one
    // that cannot be converted names no row. Captions must match exactly, while "row N" is
    // accepted in either case. Captions are tried first, so a caption that itself reads "row 3"
    // wins over the number.
    std::string sjis = name;
    if (rules.encoding == CsvEncoding::Utf8) {
      std::string why;
      if (!deck_sjis(name, sjis, why)) return 0;
    }
    for (std::size_t t = 0; t < rules.deck_captions.size() && t < kCardRows; ++t) {
      if (!rules.deck_captions[t].empty() && rules.deck_captions[t] == sjis) {
        return static_cast<int>(t) + 1;
      }
    }
    const std::string lower = lower_ascii(name);
    for (int t = 1; t <= kCardRows; ++t) {
      if (lower == "row " + std::to_string(t)) return t;
    }
    return 0;
  }

  // Decides once which row each column fills, so that card only looks it up. The page, picture and
  // link columns are set aside first, then the others are matched by name or numbered by position,
  // then checked for duplicates, and with --captions they also become the new captions.
  void header() {
    columns = fields.size();
    row_of_column.assign(columns, 0);
    names = fields;
    std::vector<std::size_t> row_columns;
    for (std::size_t c = 0; c < columns; ++c) {
      // Checked before the name is used, since a file in the wrong encoding usually shows itself
      // here first, and the hint about --encoding helps more than a column that matches nothing.
      if (rules.encoding == CsvEncoding::Utf8 && !valid_utf8(fields[c])) {
        refuse(file, where(c), std::string("not valid UTF-8") + kShiftJisHint);
      }
      const std::string name = lower_ascii(fields[c]);
      // The first column of this name is taken. A second one falls through to the card rows, where
      // a caption of the deck can still match it; the same holds for picture and link.
      if (name == "page" && page_column < 0) {
        page_column = static_cast<int>(c);
      } else if (name == "picture" && picture_column < 0) {
        picture_column = static_cast<int>(c);
      } else if (name == "link" && link_column < 0) {
        link_column = static_cast<int>(c);
      } else {
        row_columns.push_back(c);
      }
    }
    if (row_columns.size() > static_cast<std::size_t>(kCardRows)) {
      refuse(file, where(row_columns[kCardRows]), "more than 20 columns of card rows");
    }
    // With --captions the header brings new captions, so matching it against the old ones would
    // make no sense, and its columns are taken in order.
    const bool by_name = !rules.by_position && !rules.captions && deck_captions_unique();
    std::vector<std::size_t> unmatched;
    bool any_matched = false;
    if (by_name) {
      for (std::size_t c : row_columns) {
        const int t = row_named(fields[c]);
        row_of_column[c] = t;
        if (t == 0) {
          unmatched.push_back(c);
        } else {
          any_matched = true;
        }
      }
    }
    // A partial match is refused rather than guessed at: numbering the unmatched columns by
    // position could put their text into a row that another column names. When no column matches,
    // the header is taken to use names of its own, and position decides.
    if (by_name && any_matched && !unmatched.empty()) {
      std::string list;
      for (std::size_t c : unmatched) {
        if (!list.empty()) list += ", ";
        list += std::to_string(c + 1) + " (" +
                (fields[c].empty() ? std::string("empty") : "\"" + checks.shown(fields[c]) + "\"") +
                ")";
      }
      refuse(file, "line " + std::to_string(record_line),
             (unmatched.size() == 1 ? "the column " : "the columns ") + list +
                 " name no caption of the deck and no \"row N\"; name each column as the "
                 "export does, or give --captions to take the header as the deck's captions, "
                 "or --by-position to take the columns as rows 1, 2, ... in order");
    }
    if (!by_name || !any_matched) {
      if (by_name && !row_columns.empty()) {
        head.notes.push_back(std::string(file) +
                             ": no column names a caption of the deck or \"row N\", so the "
                             "columns are read by position, as rows 1, 2, ...");
      }
      // Only card-row columns are counted, so for the header "Front,page,Back" Front becomes row 1
      // and Back row 2.
      int t = 0;
      for (std::size_t c : row_columns) row_of_column[c] = ++t;
    }
    for (std::size_t i = 0; i < row_columns.size(); ++i) {
      // Two columns can meet in one row when both go by name, for example the caption of row 2
      // beside a column called "row 2". Without this check the later field would silently
      // overwrite the earlier one. By now each of these columns has a row from 1 up, so index 0 of
      // rows_named is not touched.
      for (std::size_t j = 0; j < i; ++j) {
        if (row_of_column[row_columns[i]] == row_of_column[row_columns[j]]) {
          refuse(file, where(row_columns[i]),
                 "names row " + std::to_string(row_of_column[row_columns[i]]) + ", as column " +
                     std::to_string(row_columns[j] + 1) + " does");
        }
      }
      head.rows_named[row_of_column[row_columns[i]]] = true;
    }
    if (rules.captions) {
      // The header defines the captions; "row N" is how the export names an
      // empty one.
      std::vector<std::string> captions;
      // Columns go by position here, as by_name is false with --captions, so i + 1 is the row. An
      // exported "row 4" in fourth place turns back into an empty caption; the same text in
      // another place is kept as a caption.
      for (std::size_t i = 0; i < row_columns.size(); ++i) {
        const std::size_t c = row_columns[i];
        const bool unnamed = fields[c] == "row " + std::to_string(i + 1);
        captions.push_back(unnamed ? "" : checks.caption(fields[c], where(c)));
      }
      head.captions = std::move(captions);
    }
    have_header = true;
  }

  void card() {
    // More fields than the header has would have no row to go to. Fewer are accepted, and the rows
    // they would have filled stay empty.
    if (fields.size() > columns) {
      refuse(file, "line " + std::to_string(record_line),
             "the line has " + std::to_string(fields.size()) + " fields, the header " +
                 std::to_string(columns));
    }
    DeckCard card;
    for (std::size_t c = 0; c < fields.size(); ++c) {
      const std::string at = where(c);
      if (static_cast<int>(c) == page_column) {
        // With ignore_pages the field is not even checked, so text that is no number does not stop
        // an append.
        if (!rules.ignore_pages) card.page = checks.page(fields[c], at);
      } else if (static_cast<int>(c) == picture_column) {
        card.rows[kPictureRow] = checks.line_text(fields[c], at);
      } else if (static_cast<int>(c) == link_column) {
        card.rows[kLinkRow] = checks.line_text(fields[c], at);
      } else {
        card.rows[row_of_column[c]] = checks.row(fields[c], at);
      }
    }
    // Reached when a short record ends before the page column: page is then still 0. Left alone,
    // that 0 would make import_deck number the card by its position, as it does for a file with no
    // page column.
    if (page_column >= 0 && !rules.ignore_pages && card.page == 0) {
      refuse(file, where(page_column), "no page number");
    }
    sink(card, CardPlace{"line ", record_line});
  }

  // Runs inside csv_parse or csv_fini, so an ImportError, from the sink as well, is kept as text
  // instead of being thrown through the C parser. CsvFeeder::run raises it afterwards. Once a
  // fault is set, later records are ignored, so the first fault is the one reported.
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
    record_bytes = 0;
  }

  static void on_field(void* text, std::size_t size, void* self) {
    auto* reader = static_cast<CsvReader*>(self);
    if (!reader->fault.empty()) return;
    // Before the header is known the fixed maximum applies, afterwards the header's own width. One
    // empty field beyond the limit is kept as a marker, so that on_record or card can see the
    // excess while memory stays bounded.
    const std::size_t most = reader->have_header ? reader->columns : kMostCsvColumns;
    if (reader->fields.size() >= most) {
      // Said when the record ends; the fields are not kept meanwhile.
      if (reader->fields.size() == most) reader->fields.emplace_back();
      return;
    }
    reader->fields.emplace_back(static_cast<const char*>(text), size);
  }
  static void on_record(int, void* self) {
    auto* reader = static_cast<CsvReader*>(self);
    // Must come before end_record, which would otherwise pass the cut-off list of fields to
    // header. With the fault set, end_record returns at once.
    if (!reader->have_header && reader->fields.size() > kMostCsvColumns && reader->fault.empty()) {
      reader->fault = std::string(reader->file) + ", line " + std::to_string(reader->record_line) +
                      ": more than " + std::to_string(kMostCsvColumns) +
                      " columns (page, picture, link and 20 rows)";
    }
    reader->end_record();
  }
};

// Feeds libcsv a line at a time, so that a fault can name its line, and
// holds every line and record to its bound.
class CsvFeeder {
 public:
  CsvFeeder(std::string_view name, ByteSource& source, CsvReader& reader)
      : name_(name), source_(source), reader_(reader) {
    // The strict flags make libcsv report misplaced quotes and a quote still open at the end of
    // the file, instead of accepting them as text.
    if (csv_init(&parser_, CSV_STRICT | CSV_STRICT_FINI) != 0) {
      throw std::runtime_error("cannot start the CSV reader");
    }
    csv_set_space_func(&parser_, no_blanks);
    // libcsv grows a field's buffer by this much at a time (128 bytes unless
    // told): a field of megabytes would take tens of thousands of
    // reallocations, each a copy where the allocator cannot move pages.
    csv_set_blk_size(&parser_, kCsvFieldGrowth);
  }
  ~CsvFeeder() { csv_free(&parser_); }
  // The parser owns a buffer that the destructor frees; a copy would free it a second time.
  CsvFeeder(const CsvFeeder&) = delete;
  CsvFeeder& operator=(const CsvFeeder&) = delete;

  void run() {
    std::vector<char> buffer(kReadBytes);
    bool first = true;
    for (;;) {
      std::size_t got = source_.read(buffer.data(), buffer.size());
      if (got == 0) break;
      std::string_view chunk(buffer.data(), got);
      if (first) {
        // A byte-order mark may be split over reads only in a file that is
        // no CSV of ours; it is taken when the first read holds it.
        chunk = without_bom(chunk);
        first = false;
      }
      feed(chunk);
      if (!reader_.fault.empty()) throw ImportError(reader_.fault);
    }
    // csv_fini also delivers a last record that has no line break after it. That record can set a
    // fault of its own, which is why the fault is tested once more below.
    if (csv_fini(&parser_, CsvReader::on_field, CsvReader::on_record, &reader_) != 0) {
      refuse(name_, "line " + std::to_string(reader_.record_line),
             "a double quote opens a field that is never closed");
    }
    if (!reader_.fault.empty()) throw ImportError(reader_.fault);
  }

 private:
  // Cuts a chunk into pieces that end at a line break or at the end of the chunk. line_bytes_
  // carries over between calls, so a line split across two reads is counted once and its length is
  // summed over both parts.
  void feed(std::string_view chunk) {
    while (!chunk.empty() && reader_.fault.empty()) {
      if (line_bytes_ == 0) {
        ++reader_.line;
      }
      const std::size_t newline = chunk.find('\n');
      const std::size_t take = newline == std::string_view::npos ? chunk.size() : newline + 1;
      const std::string_view piece = chunk.substr(0, take);
      line_bytes_ += take;
      // The 1 allows for the line break, which `take` includes. The test comes before csv_parse so
      // that an oversized line is not copied into the parser's buffer first.
      if (line_bytes_ > kMostCsvLineBytes + 1) {
        refuse(name_, "line " + std::to_string(reader_.line),
               "the line is longer than " + mib(kMostCsvLineBytes) +
                   ", more than any card row takes (a card row holds at most " +
                   mib(DosFiles::kMaxLineBytes) + " in Shift-JIS)");
      }
      // A piece of nothing but line breaks does not start a record. This covers blank lines
      // between records and the LF of a CR LF that was split between two reads, so record_line
      // points at the line where text begins.
      if (!reader_.in_record && piece.find_first_not_of("\r\n") != std::string_view::npos) {
        reader_.in_record = true;
        reader_.record_line = reader_.line;
      }
      reader_.record_bytes += take;
      if (reader_.record_bytes > kMostCsvRecordBytes) {
        refuse(name_, "line " + std::to_string(reader_.record_line),
               "the record that starts here is longer than any card");
      }
      // A short count means that libcsv stopped at a quoting error. A fault recorded earlier in
      // the same piece is left for run to raise, as it comes first in the file.
      if (csv_parse(&parser_, piece.data(), piece.size(), CsvReader::on_field, CsvReader::on_record,
                    &reader_) != piece.size()) {
        if (!reader_.fault.empty()) return;
        refuse(name_, "line " + std::to_string(reader_.line),
               "a double quote inside a field that is not enclosed in double quotes, or text "
               "after a closing quote");
      }
      if (newline != std::string_view::npos) line_bytes_ = 0;
      chunk.remove_prefix(take);
    }
  }

  std::string_view name_;
  ByteSource& source_;
  CsvReader& reader_;
  csv_parser parser_{};
  std::size_t line_bytes_ = 0;
};

// ---- JSON ----

// The file as nlohmann's reader takes it: one character at a time from a
// buffer, with the bytes since the last whole value held to a bound, so
// that no value or run of blanks can fill memory.
struct JsonInput {
  // The source is borrowed. pos and end delimit the unread part of buffer; consumed counts
  // characters over the whole file, and JsonCards sets mark to it at each event, so their
  // difference is the length since the last one.
  ByteSource& source;
  std::vector<char> buffer = std::vector<char>(kReadBytes);
  std::size_t pos = 0, end = 0;
  std::uint64_t consumed = 0, mark = 0;
  bool done = false, overflow = false;
  std::optional<ImportError> read_error;

  explicit JsonInput(ByteSource& s) : source(s) {}

  // Refills the buffer when it is used up, so asking can read from the source. A failed read is
  // stored and looks like the end of the file to the parser; JsonCards::parse_error or
  // parse_import_json throws it later. Once done is set, the source is not read again.
  bool at_end() {
    if (pos == end && !done) {
      pos = end = 0;
      try {
        end = source.read(buffer.data(), buffer.size());
      } catch (const ImportError& e) {
        read_error = e;
        end = 0;
      }
      if (end == 0) done = true;
    }
    return pos == end;
  }
  void advance() {
    ++pos;
    // Going over the bound is also presented as the end of the file. That makes the parser stop
    // and call parse_error, which finds overflow set and names the real reason.
    if (++consumed - mark > kMostJsonTokenBytes) {
      overflow = true;
      done = true;
      pos = end;
    }
  }
};

struct JsonIterator {
  using iterator_category = std::input_iterator_tag;
  using value_type = char;
  using difference_type = std::ptrdiff_t;
  using pointer = const char*;
  using reference = const char&;

  JsonInput* in = nullptr;  // nullptr: the end

  // Has no check of its own: a comparison with the end must come first, because that is what
  // refills the buffer.
  reference operator*() const { return in->buffer[in->pos]; }
  JsonIterator& operator++() {
    in->advance();
    return *this;
  }
  JsonIterator operator++(int) {
    JsonIterator before = *this;
    in->advance();
    return before;
  }
  bool ended() const { return in == nullptr || in->at_end(); }
  // Only tells "at the end" from "not at the end", which is enough for a reader that compares with
  // the end iterator. Two iterators in mid-file compare equal, so this is no test of position.
  bool operator==(const JsonIterator& other) const { return ended() == other.ended(); }
};

using Json = nlohmann::json;

// The document's structure as the reader walks it, one card at a time.
class JsonCards : public nlohmann::json_sax<Json> {
 public:
  JsonCards(std::string_view name, const ImportRules& rules, const CardSink& sink, JsonInput& input)
      : file_(name),
        rules_(rules),
        checks_(name, rules, CsvEncoding::Utf8),
        sink_(sink),
        input_(input) {
    // In JSON a row goes by its place in the list, so rows 1 to 20 count as named and import_deck
    // reports none as emptied for lack of a column. Index 0 stands for no row.
    head_.rows_named.fill(true);
    head_.rows_named[0] = false;
  }

  ImportHead take_head() { return std::move(head_); }

  bool null() override { return scalar("null", nullptr, nullptr); }
  bool boolean(bool value) override { return scalar(value ? "true" : "false", nullptr, nullptr); }
  // nlohmann reports whole numbers without a minus sign through number_unsigned, so a page that
  // arrives here is refused by the range check in whole_page.
  bool number_integer(number_integer_t value) override {
    const long long n = value;
    return scalar(std::to_string(value), &n, nullptr);
  }
  bool number_unsigned(number_unsigned_t value) override {
    // Capped just past the last page, so that a huge unsigned value cannot turn negative in long
    // long. 5000000 is passed on as 1000000 and refused, while the message still shows the number
    // from the file.
    const long long n = value > static_cast<number_unsigned_t>(kLastPage)
                            ? kLastPage + 1
                            : static_cast<long long>(value);
    return scalar(std::to_string(value), &n, nullptr);
  }
  bool number_float(number_float_t, const string_t& text) override {
    // No number is passed on, so 12.0 or 1e3 is refused as a page even though its value is whole.
    // The message shows it as written in the file.
    return scalar(text, nullptr, nullptr);
  }
  bool string(string_t& value) override { return scalar("\"" + value + "\"", nullptr, &value); }
  bool binary(binary_t&) override { return scalar("binary", nullptr, nullptr); }

  bool start_object(std::size_t) override {
    input_.mark = input_.consumed;
    const std::string at = value_at();
    // An empty stack means that this is the document itself. Its path is "", so that the keys
    // below it read "/pages" and not "//pages".
    if (stack_.empty()) {
      stack_.push_back(Level{Frame::Top, "", 0, {}, {}});
      return true;
    }
    Level& parent = stack_.back();
    if (parent.frame == Frame::Pages) {
      // One card is reused for the whole file; without this reset a page would inherit rows, memo
      // or pictures from the page before it.
      card_ = DeckCard{};
      stack_.push_back(Level{Frame::Page, at, 0, {}, {}});
      return true;
    }
    // A page given as an object gets the message about page numbers, since expected() has no
    // wording for the key "page".
    if (parent.frame == Frame::Page && parent.key == "page") return page_number("an object");
    refuse(file_, at, "not " + expected());
  }
  bool key(string_t& name) override {
    input_.mark = input_.consumed;
    Level& level = stack_.back();
    const std::string at = level.at + "/" + name;
    static const std::vector<std::string> kTopKeys{"captions", "PAGE", "MPAGE", "pages"};
    static const std::vector<std::string> kPageKeys{"page", "rows", "picture",
                                                    "link", "memo", "pictures"};
    const std::vector<std::string>& known = level.frame == Frame::Top ? kTopKeys : kPageKeys;
    if (std::find(known.begin(), known.end(), name) == known.end()) {
      refuse(file_, at, "unknown key \"" + checks_.shown(name) + "\"");
    }
    // Tracked per object, since nlohmann reports a repeated key as one more event. Accepting it
    // would let a second "rows" list overwrite part of the first.
    if (std::find(level.seen.begin(), level.seen.end(), name) != level.seen.end()) {
      refuse(file_, at, "the key \"" + name + "\" is given twice in one object");
    }
    level.seen.push_back(name);
    level.key = name;
    return true;
  }
  bool end_object() override {
    input_.mark = input_.consumed;
    // Moved out before the pop, because the level is still needed for the checks while
    // stack_.back() must already be the list of pages.
    const Level level = std::move(stack_.back());
    stack_.pop_back();
    if (level.frame == Frame::Page) {
      if (std::find(level.seen.begin(), level.seen.end(), "page") == level.seen.end() &&
          !rules_.ignore_pages) {
        refuse(file_, level.at, "no \"page\"");
      }
      // The card is complete only here, as its keys may come in any order. The index is raised
      // after the sink has run, so the place it receives is that of this card, counted from 0.
      sink_(card_, CardPlace{"/pages/", static_cast<long>(stack_.back().index)});
      ++stack_.back().index;
    } else if (level.frame == Frame::Top) {
      if (std::find(level.seen.begin(), level.seen.end(), "pages") == level.seen.end()) {
        refuse(file_, "/", "no \"pages\"");
      }
    }
    return true;
  }
  bool start_array(std::size_t) override {
    input_.mark = input_.consumed;
    const std::string at = value_at();
    if (stack_.empty()) refuse(file_, "/", "the document is not an object");
    Level& parent = stack_.back();
    // Frame::Top is never a list, so it serves as the mark for "no list is allowed here" when none
    // of the keys below matches.
    Frame frame = Frame::Top;
    if (parent.frame == Frame::Top && parent.key == "captions") frame = Frame::Captions;
    if (parent.frame == Frame::Top && parent.key == "pages") frame = Frame::Pages;
    if (parent.frame == Frame::Page && parent.key == "rows") frame = Frame::Rows;
    if (parent.frame == Frame::Page && parent.key == "memo") frame = Frame::Memo;
    if (parent.frame == Frame::Page && parent.key == "pictures") frame = Frame::Pictures;
    if (frame == Frame::Top) {
      if (parent.key == "page" || parent.key == "PAGE" || parent.key == "MPAGE") {
        return page_number("a list");
      }
      refuse(file_, at, "not " + expected());
    }
    // The lists are created even when they turn out to be empty. So "memo": [] replaces the memo
    // file with an empty one, while a page without the key leaves the file alone.
    if (frame == Frame::Memo) card_.memo.emplace();
    if (frame == Frame::Pictures) card_.pictures.emplace();
    if (frame == Frame::Captions) head_.captions.emplace();
    stack_.push_back(Level{frame, at, 0, {}, {}});
    return true;
  }
  bool end_array() override {
    input_.mark = input_.consumed;
    // The parent's index needs no step: the accepted lists lie directly in an object, whose path
    // uses its key.
    stack_.pop_back();
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) override {
    // Both causes look to the parser like a document that ends too soon, so they are asked before
    // its own message is used.
    if (input_.read_error) throw *input_.read_error;
    if (input_.overflow) {
      refuse(file_, stack_.empty() ? "/" : value_at(),
             "more than " + mib(kMostJsonTokenBytes) +
                 " without the end of a value, more than any card row takes (a card row holds "
                 "at most " +
                 mib(DosFiles::kMaxLineBytes) + " in Shift-JIS)");
    }
    std::string what = e.what();
    // nlohmann's message starts with an identifier in square brackets; only the text after it is
    // shown.
    const auto cut = what.find("] ");
    refuse(file_, stack_.empty() ? "/" : value_at(),
           cut == std::string::npos ? what : what.substr(cut + 2));
  }

 private:
  enum class Frame { Top, Captions, Pages, Page, Rows, Memo, Pictures };
  // One open object or list. An object uses key and seen, while a list uses index, the place of
  // its next element counted from 0.
  struct Level {
    Frame frame;
    std::string at;  // the path of this object or list ("" for the document)
    std::size_t index = 0;
    std::string key;
    std::vector<std::string> seen;
  };

  // The path of the value that comes next.
  std::string value_at() const {
    // Joins the level's own path with its current key or index: in the fourth page, the first row
    // is "/pages/3/rows/0". key must have stored the name before the value arrives.
    if (stack_.empty()) return "/";
    const Level& level = stack_.back();
    const bool object = level.frame == Frame::Top || level.frame == Frame::Page;
    return level.at + "/" + (object ? level.key : std::to_string(level.index));
  }

  std::string expected() const {
    const Level& level = stack_.back();
    switch (level.frame) {
      case Frame::Top:
        return level.key == "PAGE" || level.key == "MPAGE" ? "a page number" : "a list";
      case Frame::Pages:
        return "an object";
      case Frame::Page:
        return level.key == "picture" || level.key == "link" ? "a text" : "a list";
      default:
        return "a text";
    }
  }

  // Declared bool although it never returns, so that the SAX handlers can write it as their return
  // value.
  [[noreturn]] bool page_number(const std::string& shown) {
    refuse(file_, value_at(), "the page " + shown + " is not a whole number from 1 to 999999");
  }

  long whole_page(const std::string& shown, const long long* number) {
    // The range is tested on the long long, before it is narrowed to long. A null number stands
    // for a value that is no whole number, such as a text or a fraction.
    if (number == nullptr || *number < kFirstPage || *number > kLastPage) page_number(shown);
    return static_cast<long>(*number);
  }

  void text_into(std::vector<std::string>& list, std::size_t most, const char* what,
                 const std::string* text, const std::string& at, bool caption) {
    // Shared by captions, memo lines and picture names. The count is tested before the text is
    // added, and that refusal names the list rather than the element.
    if (text == nullptr) refuse(file_, at, "not a text");
    if (list.size() >= most) {
      refuse(file_, stack_.back().at, "more than " + std::to_string(most) + " " + what);
    }
    list.push_back(caption ? checks_.caption(*text, at) : checks_.field(*text, at));
  }

  // A value that is no object or list: `shown` as the file has it,
  // `number` when it is a whole number, `text` when it is a text.
  bool scalar(const std::string& shown, const long long* number, const std::string* text) {
    // The bound on length starts again at each value, so it limits single texts and runs of
    // blanks, not the file.
    input_.mark = input_.consumed;
    if (stack_.empty()) refuse(file_, "/", "the document is not an object");
    const std::string at = value_at();
    Level& level = stack_.back();
    switch (level.frame) {
      case Frame::Top:
        if (level.key == "PAGE" || level.key == "MPAGE") {
          (level.key == "PAGE" ? head_.PAGE : head_.MPAGE) = whole_page(shown, number);
        } else {
          refuse(file_, at, "not a list");
        }
        break;
      case Frame::Captions:
        text_into(*head_.captions, kCaptions, "captions", text, at, true);
        break;
      case Frame::Pages:
        refuse(file_, at, "not an object");
      case Frame::Page:
        if (level.key == "page") {
          // Unlike the CSV page column, the number is checked even when ignore_pages then drops
          // it.
          const long page = whole_page(shown, number);
          if (!rules_.ignore_pages) card_.page = page;
        } else if (level.key == "picture" || level.key == "link") {
          if (text == nullptr) refuse(file_, at, "not a text");
          card_.rows[level.key == "picture" ? kPictureRow : kLinkRow] =
              checks_.line_text(*text, at);
        } else {
          refuse(file_, at, "not a list");
        }
        break;
      case Frame::Rows:
        if (text == nullptr) refuse(file_, at, "not a text");
        if (level.index >= static_cast<std::size_t>(kCardRows)) {
          refuse(file_, level.at, "more than 20 rows");
        }
        // The list counts from 0 and the card from 1, so element 19 fills row 20 and element 20
        // has already been refused.
        card_.rows[level.index + 1] = checks_.row(*text, at);
        break;
      case Frame::Memo:
        text_into(*card_.memo, kMemoFields, "memo lines", text, at, false);
        break;
      case Frame::Pictures:
        text_into(*card_.pictures, kPictureNames, "picture names", text, at, false);
        break;
    }
    // Steps on only after the value was accepted, so the paths in the messages above name this
    // value and not the next.
    ++level.index;
    return true;
  }

  std::string_view file_;
  const ImportRules& rules_;
  TextChecks checks_;
  const CardSink& sink_;
  JsonInput& input_;
  ImportHead head_;
  std::vector<Level> stack_;
  DeckCard card_;
};

// ---- writing ----

bool holds_card(const DeckCard& card) {
  // A memo or a picture list alone makes a page count as held, so an import with its own numbers
  // does not slip a card in beside them.
  return rows_hold_anything(card.rows) || card.memo || card.pictures;
}

std::string field_file_bytes(const std::vector<std::string>& values) {
  // Each value ends with CR LF, the last one too; an empty list gives an empty file.
  std::string bytes;
  for (const std::string& value : values) bytes += field_value(value) + "\r\n";
  return bytes;
}

// The order is fixed: MPAGE, PAGE, then the captions. Missing captions are written as empty
// values, so the file has kCaptions of them however short the list is.
std::string item_label_bytes(long MPAGE, long PAGE, const std::vector<std::string>& captions) {
  std::string bytes = display_number(static_cast<double>(MPAGE)) + "\r\n" +
                      display_number(static_cast<double>(PAGE)) + "\r\n";
  for (int t = 0; t < kCaptions; ++t) {
    bytes += field_value(t < static_cast<int>(captions.size()) ? captions[t] : "") + "\r\n";
  }
  return bytes;
}

// Brings two lists to one length before they are compared, so that trailing empty captions do not
// count as a change.
std::vector<std::string> padded(std::vector<std::string> captions) {
  captions.resize(kCaptions);
  return captions;
}

}  // namespace

// Serves the prefix before the rest and does not mix them in one call, so a read may return fewer
// bytes than asked although more follow. The prefix is a view: its bytes must stay alive until
// they have been read.
std::size_t PrefixedSource::read(char* buffer, std::size_t size) {
  if (!prefix_.empty()) {
    const std::size_t n = std::min(size, prefix_.size());
    std::memcpy(buffer, prefix_.data(), n);
    prefix_.remove_prefix(n);
    return n;
  }
  return rest_ != nullptr ? rest_->read(buffer, size) : 0;
}

// The ending of the name decides, in either case. Otherwise the first character that is not blank
// does: "  [1" is JSON, and an empty start is CSV.
DeckFormat guess_format(std::string_view name, std::string_view start) {
  const std::string lower = lower_ascii(name);
  if (lower.ends_with(".json")) return DeckFormat::Json;
  if (lower.ends_with(".csv")) return DeckFormat::Csv;
  start = without_bom(start);
  const auto first = start.find_first_not_of(" \t\r\n");
  return first != std::string_view::npos && (start[first] == '{' || start[first] == '[')
             ? DeckFormat::Json
             : DeckFormat::Csv;
}

ImportHead parse_import_csv(std::string_view name, ByteSource& source, const ImportRules& rules,
                            const CardSink& sink) {
  CsvReader reader(name, rules, sink);
  CsvFeeder feeder(name, source, reader);
  feeder.run();
  // An empty file, or one of blank lines, produces no record and so no fault; it is caught here.
  if (!reader.have_header) refuse(name, "line 1", "no header row");
  return std::move(reader.head);
}

ImportHead parse_import_json(std::string_view name, ByteSource& source, const ImportRules& rules,
                             const CardSink& sink) {
  // A byte-order mark in front is skipped, as the reader takes none.
  char bom[3];
  std::size_t have = 0;
  // A source may return fewer bytes than asked, so reading goes on until three are there or the
  // file ends. Bytes that are no mark are put back in front through PrefixedSource; for the
  // two-byte file "{}" both are served again.
  while (have < 3) {
    const std::size_t got = source.read(bom + have, 3 - have);
    if (got == 0) break;
    have += got;
  }
  const bool is_bom = have == 3 && std::string_view(bom, 3) == "\xEF\xBB\xBF";
  PrefixedSource rest(is_bom ? std::string_view() : std::string_view(bom, have), &source);
  JsonInput input(rest);
  JsonCards cards(name, rules, sink, input);
  Json::sax_parse(JsonIterator{&input}, JsonIterator{}, &cards);
  // Needed beside the check in parse_error: a read that fails after the closing brace looks like a
  // proper end, and the parser reports nothing.
  if (input.read_error) throw *input.read_error;
  return cards.take_head();
}

// Takes the rules by value because it adjusts them. Reading, checking and staging run together,
// card by card, and an exception on the way leaves before the commit at the end.
ImportReport import_deck(const DeckDirectory& deck, std::string_view name, ByteSource& source,
                         DeckFormat format, ImportRules rules, const ImportOptions& options,
                         const ImportProgress& progress, HostFs& host) {
  const std::optional<std::string> label_bytes = deck.read("KEMO_DAT.DEF");
  const std::optional<ItemLabelFile> labels =
      label_bytes ? parse_item_label_file(*label_bytes) : std::nullopt;
  ItemLabelFile next = labels.value_or(ItemLabelFile{});
  rules.ignore_pages = options.placement == Placement::Append;
  rules.captions = options.captions;
  if (rules.deck_captions.empty()) rules.deck_captions = next.captions;

  // Appended cards go after every page in use, also one that a program
  // left above the counter.
  const long highest_in_use = std::max(next.MPAGE, deck.highest_page_file());
  long number = options.placement == Placement::Append ? highest_in_use : 0;
  // The place in the file of each page given, plus 1, for the message on a
  // page given twice (0: not given yet).
  std::vector<std::uint32_t> given;

  ImportReport report;
  // Every file of the import, the item-label file with MPAGE among them,
  // comes into the deck at once or not at all.
  std::optional<MultiFileCommit> commit;
  if (!options.dry_run) commit.emplace(deck.host_dir(), host);
  long highest = 0;
  // Returns whether the file would change, and stages it if so. Identical bytes are not staged. In
  // a dry run there is no commit object, but the answer is the same, so the report counts cards as
  // a real run would.
  const auto put = [&](const std::string& file_name, const std::optional<std::string>& old,
                       const std::string& bytes, int location) {
    if (old && *old == bytes) return false;
    if (commit) {
      // The name as the directory spells it (a page saved as 00000001.b98
      // stays so), from its listing: the deck lock keeps it true.
      const std::string path = join_path(commit->dir(), deck.host_name(file_name));
      // A file that no rename can replace would stop the commit halfway;
      // found here, it leaves the deck as it was.
      if (old && cannot_be_replaced(path)) {
        fail(code::kWriteProtected, location, path + " is immutable and cannot be replaced");
      }
      // A page the listing does not hold is new: it is created with its
      // final bits, with no look at a file to copy them from.
      commit->stage(path.substr(path.rfind('/') + 1), bytes, location,
                    old ? MultiFileCommit::Target::MayExist : MultiFileCommit::Target::Missing);
    }
    return true;
  };
  // Counted on the way into the parser for the progress calls, so it runs ahead of the current
  // card by whatever the parser has buffered.
  std::uint64_t bytes_read = 0;
  struct CountingSource : ByteSource {
    ByteSource& inner;
    std::uint64_t& count;
    CountingSource(ByteSource& i, std::uint64_t& c) : inner(i), count(c) {}
    std::size_t read(char* buffer, std::size_t size) override {
      const std::size_t n = inner.read(buffer, size);
      count += n;
      return n;
    }
  } counted(source, bytes_read);

  const CardSink take = [&](DeckCard& card, const CardPlace& place) {
    ++report.cards;
    if (options.placement == Placement::Append || card.page == 0) {
      // With a highest page of 120 in use, the first appended card becomes 121. Without append,
      // page 0 means a CSV with no page column, and the card takes its position in the file: the
      // third card becomes page 3. report.cards was raised above, so it already counts this card.
      card.page = options.placement == Placement::Append ? ++number : report.cards;
      if (card.page > kLastPage) {
        throw ImportError(
            std::string(name) + ", " + place.text() + ": the card would be page " +
            std::to_string(card.page) + ", beyond the last page 999999" +
            (options.placement == Placement::Append
                 ? " (the deck's highest page in use is " + std::to_string(highest_in_use) + ")"
                 : ""));
      }
    } else {
      // Allocated at the first page given, as the other ways of numbering cannot repeat a page.
      // The extra 1 in the stored place is needed because JSON places start at 0, which here means
      // "not given yet".
      if (given.empty()) given.assign(kLastPage + 1, 0);
      if (given[card.page] != 0) {
        throw ImportError(std::string(name) + ", " + place.text() + ": page " +
                          std::to_string(card.page) + " is given twice (first at " + place.kind +
                          std::to_string(given[card.page] - 1) + ")");
      }
      given[card.page] = static_cast<std::uint32_t>(place.number + 1);
    }
    const double page = static_cast<double>(card.page);
    const std::string base = base_name(page, kDeckName);
    // The old bytes serve twice: to tell whether the page holds a card, and for put to leave out
    // files that would not change.
    const CardBytes old = deck.card_bytes(card.page);
    const DeckCard existing = DeckDirectory::card_of(card.page, old);
    const bool held = holds_card(existing);
    if (held && options.placement == Placement::OwnNumbers) {
      throw ImportError("page " + std::to_string(card.page) + " of the deck holds a card (" +
                        std::string(name) + ", " + place.text() +
                        " would overwrite it); nothing was written. --append adds the cards "
                        "after page " +
                        std::to_string(highest_in_use) + ", the highest page in use");
    }
    bool changed = false;
    // A card without rows (only a memo, say) leaves a missing page missing.
    if (rows_hold_anything(card.rows) || old.page) {
      changed |= put(base + ".B98", old.page, page_bytes(card.rows), kImportPageClose);
    }
    // A card without a memo leaves the old memo file as it is, and the same holds for pictures.
    // Rows differ: those the import does not give are written empty.
    if (card.memo) {
      changed |= put(base + ".MEM", old.memo, field_file_bytes(*card.memo), kImportFieldsClose);
    }
    if (card.pictures) {
      changed |= put(base + ".GLD", old.list, field_file_bytes(*card.pictures), kImportFieldsClose);
    }
    // A page that held nothing counts as created even if its file existed; replaced and unchanged
    // are for pages that held a card.
    if (!held) {
      ++report.created;
    } else if (changed) {
      ++report.replaced;
    } else {
      ++report.unchanged;
    }
    if (report.first_page == 0 || card.page < report.first_page) report.first_page = card.page;
    report.last_page = std::max(report.last_page, card.page);
    highest = std::max(highest, card.page);
    if (progress && report.cards % 256 == 0) progress(report.cards, bytes_read);
  };

  const ImportHead head = format == DeckFormat::Json ? parse_import_json(name, counted, rules, take)
                                                     : parse_import_csv(name, counted, rules, take);
  report.notes = head.notes;
  // Reports rows that replaced cards have lost because no column of the header named them. An
  // import that replaced nothing emptied nothing.
  if (options.placement == Placement::Replace && report.replaced > 0) {
    for (int t = 1; t <= kCardRows; ++t) {
      if (!head.rows_named[t]) report.emptied_rows.push_back(t);
    }
  }

  // The item-label file last: the counters cover every card written.
  const long file_MPAGE = options.placement == Placement::Append ? 0 : head.MPAGE.value_or(0);
  const std::vector<std::string> old_captions = padded(next.captions);
  // The counter can only rise. With 120 in the deck, 80 as the highest page written and 200 in the
  // file it becomes 200, or stays 120 if the file gives none. It is then raised to PAGE if that is
  // higher.
  next.MPAGE = std::max({next.MPAGE, highest, file_MPAGE});
  if (options.captions && head.PAGE) next.PAGE = *head.PAGE;
  if (next.MPAGE < next.PAGE) next.MPAGE = next.PAGE;
  if (options.captions && head.captions) next.captions = *head.captions;
  report.captions_changed = padded(next.captions) != old_captions;
  put("KEMO_DAT.DEF", label_bytes, item_label_bytes(next.MPAGE, next.PAGE, next.captions),
      kImportFieldsClose);
  if (commit) commit->commit(kImportCommit);
  // The calls inside the sink come every 256 cards, so this one reports the final numbers.
  if (progress) progress(report.cards, bytes_read);
  return report;
}

}  // namespace kartello
