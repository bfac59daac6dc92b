// Decks out to CSV and JSON and back: byte for byte, refused files, overwrites.

#include <gtest/gtest.h>

#include <map>

#include "platform/sjis.h"
#include "store/deck_export.h"
#include "store/deck_import.h"
#include "store/deck_text.h"
#include "store/item_labels.h"
#include "support/program.h"

namespace kartello::testing {
namespace {

// All the files of a directory, name -> bytes.
std::map<std::string, std::string> files_of(const fs::path& dir) {
  std::map<std::string, std::string> out;
  for (const std::string& name : entries_of(dir)) out[name] = read_bytes(dir / name);
  return out;
}

std::string page_file(long page) {
  std::string digits = std::to_string(page);
  return std::string(8 - digits.size(), '0') + digits + ".B98";
}

std::string field_lines(const std::vector<std::string>& values) {
  std::string bytes;
  for (const std::string& v : values) bytes += field_value(v) + "\r\n";
  return bytes;
}

// A deck that holds what an export must carry whole: every JIS X 0208
// character, half-width kana, rows of exactly 64 bytes, a row of 200 bytes,
// bytes that are no character, CR and LF inside rows, commas and double
// quotes, blanks at the ends, memos and picture lists.
long make_hard_deck(const fs::path& dir) {
  std::vector<PageRows> pages;
  PageRows rows{};
  int t = 1;
  auto put = [&](std::string text) {
    rows[t++] = std::move(text);
    if (t > kCardRows) {
      pages.push_back(rows);
      rows = PageRows{};
      t = 1;
    }
  };
  std::string line;
  for (int row = 1; row <= 84; ++row) {
    if (row >= 9 && row <= 15) continue;  // rows JIS X 0208 leaves empty
    for (int cell = 1; cell <= 94; ++cell) {
      const std::string two =
          sjis::from_jis(static_cast<std::uint16_t>(((row + 0x20) << 8) | (cell + 0x20)));
      if (!sjis::to_unicode(two)) continue;  // unassigned in JIS X 0208
      line += two;
      if (line.size() == 64) {
        put(line);
        line.clear();
      }
    }
  }
  if (!line.empty()) put(line);
  std::string kana;
  for (int b = 0xA1; b <= 0xDF; ++b) kana += static_cast<char>(b);
  put(kana);
  put(std::string(64, 'x'));
  put(std::string(200, 'L'));                // another program's long row
  put("ends in a lead byte \x82");           // a lone lead byte
  put("\x80\xA0\xFD\xFE\xFF and \x85\x40");  // no characters; an unassigned pair
  put("\x87\x90 and \x81\xE0");              // an NEC duplicate and its JIS twin
  put("cr\rinside");
  put("lf\ninside");
  put("ends in cr\r");
  put("\nstarts with lf");
  put("a,b \"quoted\", \"\"");
  put("  blanks at both ends  ");
  put("\\ yen and ~ overline");
  pages.push_back(rows);
  pages.back()[kPictureRow] = "gfile";
  pages.back()[kLinkRow] = "LINK 1";
  pages.front()[kPictureRow] = "gload SUNSET";
  pages.front()[kLinkRow] = std::string(15, ' ');

  for (std::size_t i = 0; i < pages.size(); ++i) {
    write_bytes(dir / page_file(static_cast<long>(i + 1)), page_bytes(pages[i]));
  }
  const long last = static_cast<long>(pages.size());
  write_bytes(dir / "00000001.MEM",
              field_lines({"first memo line", "a, with a comma", sjis::lit("日本語のメモ")}));
  write_bytes(dir / (page_file(last).substr(0, 8) + ".GLD"), field_lines({"SUNSET", "MOON"}));
  // A memo of a page that has no page file.
  write_bytes(dir / page_file(last + 1).replace(9, 3, "MEM"), field_lines({"lonely memo"}));

  std::string labels = " " + std::to_string(last + 1) + " \r\n 1 \r\n";
  const std::vector<std::string> captions = {"Name", "", sjis::lit("日本語の見出し"), "a,b",
                                             "16 bytes exactly"};
  for (int c = 0; c < kCaptions; ++c) {
    labels += field_value(c < static_cast<int>(captions.size()) ? captions[c] : "") + "\r\n";
  }
  write_bytes(dir / "KEMO_DAT.DEF", labels);
  return last + 1;
}

std::string export_text(const fs::path& dir, DeckFormat format, bool all = false) {
  DosFiles files({{'A', dir.string()}});
  DeckDirectory deck(files, "A:\\");
  const std::optional<std::string> labels = deck.read("KEMO_DAT.DEF");
  std::string out;
  export_deck(deck, parse_item_label_file(*labels), ExportOptions{format, all},
              [&](std::string_view piece) { out += piece; });
  return out;
}

long import_text(const fs::path& dir, DeckFormat format, const std::string& text,
                 ImportOptions options = {}, ImportRules rules = {}) {
  DosFiles files({{'A', dir.string()}});
  DeckDirectory deck(files, "A:\\");
  rules.ignore_pages = options.placement == Placement::Append;
  rules.captions = options.captions;
  ImportFile file = format == DeckFormat::Json ? parse_import_json("deck.json", text, rules)
                                               : parse_import_csv("deck.csv", text, rules);
  return import_cards(files, deck, std::move(file), options);
}

TEST(DeckExchange, ExportAndImportGiveBackEveryByte) {
  TempDir source;
  make_hard_deck(source.path());
  const std::map<std::string, std::string> original = files_of(source.path());

  for (DeckFormat format : {DeckFormat::Json, DeckFormat::Csv}) {
    const std::string text = export_text(source.path(), format);
    ASSERT_TRUE(valid_utf8(text));
    TempDir target;
    ImportOptions options;
    options.captions = true;
    ImportRules rules;
    rules.long_rows = true;
    import_text(target.path(), format, text, options, rules);
    std::map<std::string, std::string> back = files_of(target.path());
    std::map<std::string, std::string> expected = original;
    if (format == DeckFormat::Csv) {
      // A CSV line holds the rows of a card; memos and picture lists stay
      // with JSON, and so does the highest page when it holds no rows.
      std::erase_if(expected, [](const auto& f) { return !f.first.ends_with(".B98"); });
      std::erase_if(back, [](const auto& f) { return f.first == "KEMO_DAT.DEF"; });
    }
    EXPECT_EQ(back.size(), expected.size());
    for (const auto& [name, bytes] : expected) {
      EXPECT_TRUE(back[name] == bytes)
          << name << (format == DeckFormat::Csv ? " by CSV" : " by JSON");
    }
    EXPECT_TRUE(export_text(target.path(), format) == export_text(source.path(), format))
        << "a second export is the same";
    if (format == DeckFormat::Csv) {
      EXPECT_EQ(read_bytes(target / "KEMO_DAT.DEF").substr(0, 11),
                " " + std::to_string(expected.size()) + " \r\n 1 \r\n")
          << "the highest page imported";
    }
  }
}

TEST(DeckExchange, EscapesAreDocumentedPrivateUseCharacters) {
  EXPECT_EQ(deck_utf8("\x80\xFF"), "\xEF\x9E\x80\xEF\x9F\xBF");  // U+F780, U+F7FF
  EXPECT_EQ(deck_utf8("\x82"), "\xEF\x9E\x82");                  // a lone lead byte
  EXPECT_EQ(deck_utf8("\x82\xA0"), "あ");
  std::string back, fault;
  ASSERT_TRUE(
      deck_sjis("\xEF\x9E\x80"
                "あ",
                back, fault))
      << fault;
  EXPECT_EQ(back, "\x80\x82\xA0");
  EXPECT_FALSE(deck_sjis("😀", back, fault));
  EXPECT_EQ(fault, "\"😀\" has no Shift-JIS form");
  EXPECT_FALSE(deck_sjis("\xEF\x9D\xBF", back, fault)) << "U+F77F is no escape";
}

TEST(DeckExchange, CsvExportShowsCaptionsAndSkipsEmptyPages) {
  TempDir dir;
  prepare_workdir(dir.path(), 4, 1);
  PageRows rows{};
  rows[1] = "one";
  rows[kLinkRow] = "LINK 3";
  write_bytes(dir / "00000002.B98", page_bytes(rows));
  const std::string csv = export_text(dir.path(), DeckFormat::Csv);
  std::string expected_header = "page";
  for (int t = 1; t <= 20; ++t) expected_header += ",row " + std::to_string(t);
  expected_header += ",picture,link\r\n";
  EXPECT_EQ(csv, expected_header + "2,one" + std::string(19, ',') + ",,LINK 3\r\n");
  const std::string all = export_text(dir.path(), DeckFormat::Csv, true);
  EXPECT_EQ(std::count(all.begin(), all.end(), '\n'), 5) << "header and pages 1 to 4";
  EXPECT_EQ(entries_of(dir.path()),
            (std::set<std::string>{"00000002.B98", "KEMO_DAT.DEF", "NOVASYS.DEF"}))
      << "exporting creates no file for a missing page";
}

TEST(DeckExchange, SpreadsheetCsvAppendsAfterTheHighestPage) {
  TempDir dir;
  prepare_workdir(dir.path(), 7, 2);
  const std::string csv =
      "\xEF\xBB\xBFName,Phone\r\nSato,03-1234\r\n\"Ito, Jr.\",\"multi\nline\"\r\n";
  EXPECT_EQ(import_text(dir.path(), DeckFormat::Csv, csv, {Placement::Append, false}), 2);
  EXPECT_EQ(parse_page(read_bytes(dir / "00000008.B98"))[1], "Sato");
  EXPECT_EQ(parse_page(read_bytes(dir / "00000009.B98"))[1], "Ito, Jr.");
  EXPECT_EQ(parse_page(read_bytes(dir / "00000009.B98"))[2], "multi\nline");
  EXPECT_EQ(read_bytes(dir / "KEMO_DAT.DEF").substr(0, 12), " 9 \r\n 2 \r\n\r\n")
      << "MPAGE grows; PAGE and the captions stay";
}

TEST(DeckExchange, FaultyFilesAreRefusedWithWhereAndNothingWritten) {
  struct Case {
    const char* name;
    DeckFormat format;
    std::string text;
    const char* message;
  };
  const std::string header = "page,Name,Phone\r\n";
  const Case cases[] = {
      {"65 bytes", DeckFormat::Csv, header + "1,ok\r\n2," + std::string(65, 'x') + "\r\n",
       "deck.csv, line 3, column 2 (Name): the row is 65 bytes in Shift-JIS"},
      {"emoji", DeckFormat::Csv, header + "1,ok,call 😀\r\n",
       "deck.csv, line 2, column 3 (Phone): \"😀\" has no Shift-JIS form"},
      {"page 0", DeckFormat::Csv, header + "0,x\r\n",
       "deck.csv, line 2, column 1 (page): the page \"0\" is not a whole number"},
      {"page 1.5", DeckFormat::Csv, header + "1.5,x\r\n",
       "line 2, column 1 (page): the page \"1.5\""},
      {"page 1000000", DeckFormat::Csv, header + "1000000,x\r\n", "the page \"1000000\""},
      {"twice", DeckFormat::Csv, header + "4,a\r\n5,b\r\n4,c\r\n",
       "deck.csv, line 4: page 4 is given twice (first at line 2)"},
      {"unclosed quote", DeckFormat::Csv, header + "1,\"open\r\n2,x\r\n",
       "deck.csv, line 2: a double quote opens a field that is never closed"},
      {"stray quote", DeckFormat::Csv, header + "1,ab\"c\r\n", "deck.csv, line 2: a double quote"},
      {"not UTF-8", DeckFormat::Csv, header + "1,\x93\xFA\x96\x7B\r\n",
       "deck.csv, line 2, column 2 (Name): not valid UTF-8"},
      {"JSON array", DeckFormat::Json, "[1,2]", "deck.json, /: the document is not an object"},
      {"JSON page 1.5", DeckFormat::Json, R"({"pages":[{"page":1},{"page":1.5}]})",
       "deck.json, /pages/1/page: the page 1.5 is not"},
      {"JSON 65 bytes", DeckFormat::Json,
       R"({"pages":[{"page":3,"rows":["",")" + std::string(65, 'y') + R"("]}]})",
       "deck.json, /pages/0/rows/1: the row is 65 bytes"},
      {"JSON twice", DeckFormat::Json, R"({"pages":[{"page":3},{"page":3}]})",
       "deck.json, /pages/1: page 3 is given twice (first at /pages/0)"},
      {"JSON not UTF-8", DeckFormat::Json, "{\"pages\":[{\"page\":1,\"rows\":[\"\x93\xFA\"]}]}",
       "deck.json, JSON: parse error at line 1, column 30: syntax error while parsing value - "
       "invalid string: ill-formed UTF-8 byte"},
      {"JSON unknown key", DeckFormat::Json, R"({"pages":[{"page":1,"rowz":[]}]})",
       "deck.json, /pages/0/rowz: unknown key"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    prepare_workdir(dir.path());
    const auto before = files_of(dir.path());
    try {
      import_text(dir.path(), c.format, c.text);
      ADD_FAILURE() << c.name << ": accepted";
    } catch (const ImportError& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos)
          << c.name << ": " << e.what();
    }
    EXPECT_EQ(files_of(dir.path()), before) << c.name;
  }
}

TEST(DeckExchange, ImportOverwritesOnlyWithReplace) {
  TempDir dir;
  prepare_workdir(dir.path(), 3, 1);
  PageRows rows{};
  rows[5] = "kept";
  write_bytes(dir / "00000002.B98", page_bytes(rows));
  const std::string csv = "page,Name\r\n1,new one\r\n2,new two\r\n";
  const auto before = files_of(dir.path());
  try {
    import_text(dir.path(), DeckFormat::Csv, csv);
    ADD_FAILURE() << "overwrote page 2";
  } catch (const ImportError& e) {
    EXPECT_EQ(std::string(e.what()).rfind("page 2 of the deck holds a card (line 3", 0), 0u)
        << e.what();
  }
  EXPECT_EQ(files_of(dir.path()), before);
  EXPECT_EQ(import_text(dir.path(), DeckFormat::Csv, csv, {Placement::Replace, false}), 2);
  EXPECT_EQ(parse_page(read_bytes(dir / "00000002.B98"))[1], "new two");
  EXPECT_EQ(parse_page(read_bytes(dir / "00000002.B98"))[5], "") << "the page is replaced whole";
}

}  // namespace
}  // namespace kartello::testing
