// Decks out to CSV and JSON and back: byte for byte, refused files, overwrites.

#include <gtest/gtest.h>

#include <map>

#include "platform/commit_gate.h"
#include "platform/sjis.h"
#include "store/deck_export.h"
#include "store/deck_import.h"
#include "store/deck_text.h"
#include "store/item_labels.h"
#include "support/program.h"

namespace kartello::testing {
namespace {

// All the files of a directory, name -> bytes; the commit's lock file is
// none of the deck's.
std::map<std::string, std::string> files_of(const fs::path& dir) {
  // The result is keyed by name, so comparing two of these maps with == catches a file added, a
  // file lost and a single changed byte at once. The tests below take one map before an import and
  // one after it to show that a refused or dry run left the deck alone.
  std::map<std::string, std::string> out;
  for (const std::string& name : entries_of(dir)) {
    if (name != CommitGate::kLockName) out[name] = read_bytes(dir / name);
  }
  return out;
}

// The page number is padded with zeros to eight digits: page 12 gives "00000012.B98". The number
// may have at most eight digits, as the padding length is computed by an unsigned subtraction.
std::string page_file(long page) {
  std::string digits = std::to_string(page);
  return std::string(8 - digits.size(), '0') + digits + ".B98";
}

// Builds the bytes of a memo or picture list, one value to a line, each line ended by CR LF. Rows
// of a card do not go through here but through page_bytes.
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
  // Rows are counted from 1, so slot 0 of a page is left unused. The helper put fills rows 1 to
  // kCardRows in order and then starts a new page. It never reaches the picture and link rows,
  // which are set by hand once all pages exist.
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
    // Row and cell numbers become a JIS code by adding 0x20 to each: row 16, cell 1 gives 0x3021.
    // The characters kept are two bytes each in Shift-JIS, so the line reaches exactly 64 bytes
    // after 32 of them. An odd-length piece in this line would make the equality test miss 64 and
    // the line would keep growing.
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
  // The characters left over after the last full line still need a row, or the end of the
  // character set would go untested.
  if (!line.empty()) put(line);
  std::string kana;
  // The half-width kana take one byte each, 0xA1 to 0xDF, which makes a row of 63 bytes.
  for (int b = 0xA1; b <= 0xDF; ++b) kana += static_cast<char>(b);
  put(kana);
  put(std::string(64, 'x'));
  // This row is why the round trips below must set long_rows: it is well over the 64 bytes an
  // import accepts otherwise.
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
  // The last, partly filled page has to be pushed before back() is used, since put only stores
  // pages that are full. The first and last page differ here, so the two kinds of picture and link
  // rows do not overwrite each other.
  pages.push_back(rows);
  pages.back()[kPictureRow] = "gfile";
  pages.back()[kLinkRow] = "LINK 1";
  pages.front()[kPictureRow] = "gload SUNSET";
  // A link row of nothing but blanks must come back as 15 blanks, not as an empty row.
  pages.front()[kLinkRow] = std::string(15, ' ');

  for (std::size_t i = 0; i < pages.size(); ++i) {
    write_bytes(dir / page_file(static_cast<long>(i + 1)), page_bytes(pages[i]));
  }
  const long last = static_cast<long>(pages.size());
  write_bytes(dir / "00000001.MEM",
              field_lines({"first memo line", "a, with a comma", sjis::lit("日本語のメモ")}));
  // The first eight characters of the page's file name are its digits, so the picture list lies
  // beside the last page under the same number.
  write_bytes(dir / (page_file(last).substr(0, 8) + ".GLD"), field_lines({"SUNSET", "MOON"}));
  // A memo of a page that has no page file.
  write_bytes(dir / page_file(last + 1).replace(9, 3, "MEM"), field_lines({"lonely memo"}));

  // The highest page is set to the one with only a memo, one above the last page file. An export
  // therefore meets a page number without rows, and CSV and JSON treat it differently in the tests
  // below.
  std::string labels = " " + std::to_string(last + 1) + " \r\n 1 \r\n";
  const std::vector<std::string> captions = {"Name", "", sjis::lit("日本語の見出し"), "a,b",
                                             "16 bytes exactly"};
  // The captions given are followed by empty ones up to kCaptions, so the file has its full number
  // of lines. Each caption goes through field_value because one of them holds a comma.
  for (int c = 0; c < kCaptions; ++c) {
    labels += field_value(c < static_cast<int>(captions.size()) ? captions[c] : "") + "\r\n";
  }
  write_bytes(dir / "KEMO_DAT.DEF", labels);
  return last + 1;
}

// Exports the deck in dir as drive A: and joins the pieces handed to the sink into one string. The
// deck must already hold KEMO_DAT.DEF, because its captions and counters are parsed before the
// export starts.
std::string export_text(const fs::path& dir, DeckFormat format, bool all = false) {
  DosFiles files({{'A', dir.string()}});
  DeckDirectory deck(files, "A:\\");
  const std::optional<std::string> labels = deck.read("KEMO_DAT.DEF");
  std::string out;
  export_deck(deck, parse_item_label_file(*labels), ExportOptions{format, all},
              [&](std::string_view piece) { out += piece; });
  return out;
}

// Runs an import from a string instead of a file. The name deck.json or deck.csv is passed only so
// that messages can quote it, which the refusal tests rely on. DD is put before the deck's file
// names, and a refused text leaves this function as an ImportError.
ImportReport import_report(const fs::path& dir, DeckFormat format, const std::string& text,
                           ImportOptions options = {}, ImportRules rules = {},
                           const std::string& DD = "A:\\") {
  DosFiles files({{'A', dir.string()}});
  DeckDirectory deck(files, DD);
  PrefixedSource source(text);
  return import_deck(deck, format == DeckFormat::Json ? "deck.json" : "deck.csv", source, format,
                     rules, options);
}

// Shortcut for the tests that need only the number of cards taken in and can leave the default
// data path.
long import_text(const fs::path& dir, DeckFormat format, const std::string& text,
                 ImportOptions options = {}, ImportRules rules = {}) {
  return import_report(dir, format, text, options, rules).cards;
}

// Exports the hard deck, imports the text into an empty directory and compares the files
// themselves, once for each format. Captions are switched on because the target has none of its
// own, and long_rows because one row has 200 bytes.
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
    // The label file is dropped from both sides for CSV, since its highest page differs: the
    // source counts the page that has only a memo, while the target ends at the last page with
    // rows.
    if (format == DeckFormat::Csv) {
      // A CSV line holds the rows of a card; memos and picture lists stay
      // with JSON, and so does the highest page when it holds no rows.
      std::erase_if(expected, [](const auto& f) { return !f.first.ends_with(".B98"); });
      std::erase_if(back, [](const auto& f) { return f.first == "KEMO_DAT.DEF"; });
    }
    // The sizes are compared first because back[name] in the loop adds an empty entry when a name
    // is missing, which would hide a difference in the number of files.
    EXPECT_EQ(back.size(), expected.size());
    for (const auto& [name, bytes] : expected) {
      EXPECT_TRUE(back[name] == bytes)
          << name << (format == DeckFormat::Csv ? " by CSV" : " by JSON");
    }
    // For CSV this holds although the label files differ, as the source's extra page has no rows
    // and so gives no line.
    EXPECT_TRUE(export_text(target.path(), format) == export_text(source.path(), format))
        << "a second export is the same";
    if (format == DeckFormat::Csv) {
      // After the filter above, expected holds page files alone, so its size is the last page
      // number. The 11 bytes fit a count of two digits: " 12 \r\n" is 6 bytes and " 1 \r\n" is 5.
      // A hard deck of fewer than 10 or more than 99 pages would need another length.
      EXPECT_EQ(read_bytes(target / "KEMO_DAT.DEF").substr(0, 11),
                " " + std::to_string(expected.size()) + " \r\n 1 \r\n")
          << "the highest page imported";
    }
  }
}

TEST(DeckExchange, EscapesAreDocumentedPrivateUseCharacters) {
  // A byte that forms no character is carried as U+F700 plus its value, so 0x82 becomes U+F782,
  // which is EF 9E 82 in UTF-8. The same 0x82 followed by 0xA0 is a proper pair and becomes its
  // character, so the escape depends on what follows the byte.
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
  // A character without a Shift-JIS form makes the conversion return false and puts the reason in
  // fault. U+F77F fails as well, because the escapes begin at U+F780.
  EXPECT_FALSE(deck_sjis("😀", back, fault));
  EXPECT_EQ(fault, "\"😀\" has no Shift-JIS form");
  EXPECT_FALSE(deck_sjis("\xEF\x9D\xBF", back, fault)) << "U+F77F is no escape";
}

TEST(DeckExchange, CsvExportShowsCaptionsAndSkipsEmptyPages) {
  TempDir dir;
  // The deck counts four pages, with page 1 current, but only page 2 gets a file. Its captions are
  // empty, so the header falls back to "row 1" to "row 20".
  prepare_workdir(dir.path(), 4, 1);
  PageRows rows{};
  rows[1] = "one";
  rows[kLinkRow] = "LINK 3";
  write_bytes(dir / "00000002.B98", page_bytes(rows));
  const std::string csv = export_text(dir.path(), DeckFormat::Csv);
  std::string expected_header = "page";
  for (int t = 1; t <= 20; ++t) expected_header += ",row " + std::to_string(t);
  expected_header += ",picture,link\r\n";
  // The 19 commas open rows 2 to 20, and the next two open the picture and link columns. With the
  // comma after the page number that makes 22 commas for 23 columns.
  EXPECT_EQ(csv, expected_header + "2,one" + std::string(19, ',') + ",,LINK 3\r\n");
  // With all set, pages without a file get a line too. Counting line feeds counts lines here
  // because no row of this deck contains one.
  const std::string all = export_text(dir.path(), DeckFormat::Csv, true);
  EXPECT_EQ(std::count(all.begin(), all.end(), '\n'), 5) << "header and pages 1 to 4";
  EXPECT_EQ(entries_of(dir.path()),
            (std::set<std::string>{"00000002.B98", "KEMO_DAT.DEF", "NOVASYS.DEF"}))
      << "exporting creates no file for a missing page";
}

TEST(DeckExchange, SpreadsheetCsvAppendsAfterTheHighestPage) {
  TempDir dir;
  prepare_workdir(dir.path(), 7, 2);
  // The text starts with a UTF-8 byte order mark, which must not become part of the first column's
  // name. It has no page column, so the cards are numbered from the deck's highest page: 7 gives
  // pages 8 and 9. The quoted fields check that a comma and a line break stay inside one row.
  const std::string csv =
      "\xEF\xBB\xBFName,Phone\r\nSato,03-1234\r\n\"Ito, Jr.\",\"multi\nline\"\r\n";
  EXPECT_EQ(import_text(dir.path(), DeckFormat::Csv, csv, {Placement::Append, false}), 2);
  EXPECT_EQ(parse_page(read_bytes(dir / "00000008.B98"))[1], "Sato");
  EXPECT_EQ(parse_page(read_bytes(dir / "00000009.B98"))[1], "Ito, Jr.");
  EXPECT_EQ(parse_page(read_bytes(dir / "00000009.B98"))[2], "multi\nline");
  // The 12 bytes are the two counter lines of 5 bytes each and the CR LF of a first caption that
  // is still empty, so the header's "Name" was not stored as a caption.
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
  // CSV messages count lines and columns from 1, with the page column included; JSON messages give
  // a path whose indexes start at 0. Sizes lie just past a limit where one is tested: 65 bytes
  // against 64, page 1000000 against 999999, 1048577 bytes against 1 MiB. The 24 commas make 25
  // columns against the 23 of page, 20 rows, picture and link. Several texts have a good card
  // before the bad one, to show that it is not written either.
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
       "deck.json, /pages/0/rows/0: parse error at line 1, column 30: syntax error while "
       "parsing value - invalid string: ill-formed UTF-8 byte"},
      {"JSON key twice", DeckFormat::Json, R"({"pages":[{"page":1,"rows":["a"],"rows":["b"]}]})",
       "deck.json, /pages/0/rows: the key \"rows\" is given twice in one object"},
      {"JSON top key twice", DeckFormat::Json, R"({"pages":[],"pages":[]})",
       "deck.json, /pages: the key \"pages\" is given twice"},
      {"JSON 1e400", DeckFormat::Json, R"({"pages":[{"page":1e400}]})",
       "deck.json, /pages/0/page: number overflow parsing '1e400'"},
      {"JSON 1e400 as a row", DeckFormat::Json, R"({"pages":[{"page":2,"rows":[1e400]}]})",
       "deck.json, /pages/0/rows/0: number overflow"},
      {"JSON 21 rows", DeckFormat::Json,
       R"({"pages":[{"page":2,"rows":["","","","","","","","","","","","","","","","","","","",)"
       R"("",""]}]})",
       "deck.json, /pages/0/rows: more than 20 rows"},
      {"JSON endless blanks", DeckFormat::Json, "{\"pages\":" + std::string(7 << 20, ' '),
       "deck.json, /pages: more than 6291520 bytes without the end of a value"},
      {"CSV line of NULs", DeckFormat::Csv, std::string((3 << 20) + 10, '\0'),
       "deck.csv, line 1: the line is longer than 3 MiB"},
      {"CSV 24 columns", DeckFormat::Csv, std::string(24, ',') + "\r\n",
       "deck.csv, line 1: more than 23 columns"},
      {"CSV long row", DeckFormat::Csv, "page,row 1\r\n1," + std::string((1 << 20) + 1, 'x'),
       "deck.csv, line 2, column 2 (row 1): the text is 1048577 bytes in Shift-JIS, more than "
       "the 1 MiB of the longest line Kartello reads"},
      {"JSON unknown key", DeckFormat::Json, R"({"pages":[{"page":1,"rowz":[]}]})",
       "deck.json, /pages/0/rowz: unknown key"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    prepare_workdir(dir.path());
    const auto before = files_of(dir.path());
    try {
      ImportRules rules;
      rules.long_rows = true;  // the 64-byte rule has its own cases
      // The names are compared as std::string because they are plain pointers, and == on those
      // would compare addresses.
      if (std::string(c.name) == "65 bytes" || std::string(c.name) == "JSON 65 bytes") {
        rules.long_rows = false;
      }
      import_text(dir.path(), c.format, c.text, {}, rules);
      ADD_FAILURE() << c.name << ": accepted";
    } catch (const ImportError& e) {
      // The expected text need only occur somewhere in the message, so a case may give just the
      // part that matters to it.
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos)
          << c.name << ": " << e.what();
    }
    // This stands after the try block so that it runs whether the text was refused or wrongly
    // accepted.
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
    // Searching backwards from position 0 finds the text only at the very start, so this tests how
    // the message begins.
    EXPECT_EQ(std::string(e.what()).rfind("page 2 of the deck holds a card (deck.csv, line 3", 0),
              0u)
        << e.what();
  }
  // Page 1 must be absent too: a clash on any page stops the whole import before the first file is
  // written.
  EXPECT_EQ(files_of(dir.path()), before);
  EXPECT_EQ(import_text(dir.path(), DeckFormat::Csv, csv, {Placement::Replace, false}), 2);
  EXPECT_EQ(parse_page(read_bytes(dir / "00000002.B98"))[1], "new two");
  EXPECT_EQ(parse_page(read_bytes(dir / "00000002.B98"))[5], "") << "the page is replaced whole";
}

// A page the deck spells in lower case (copied from a disk that shows
// names so) is replaced under that name, not beside it.
TEST(DeckExchange, ReplacedPagesKeepTheirSpelling) {
  TempDir dir;
  prepare_workdir(dir.path(), 3, 1);
  PageRows rows{};
  rows[1] = "old two";
  write_bytes(dir / "00000002.b98", page_bytes(rows));
  write_bytes(dir / "00000002.Mem", field_lines({"old memo"}));
  // Page 2 exists in lower and mixed case, while page 3 has no file yet and is created with the
  // usual upper-case extension.
  const std::string json =
      R"({"pages":[{"page":2,"rows":["new two"],"memo":["new memo"]},{"page":3,"rows":["three"]}]})";
  EXPECT_EQ(import_text(dir.path(), DeckFormat::Json, json, {Placement::Replace, false}), 2);
  const auto now = files_of(dir.path());
  // The map holds the names as the directory lists them, so a second file spelled in upper case
  // would show up here.
  EXPECT_EQ(now.count("00000002.B98"), 0u);
  EXPECT_EQ(now.count("00000002.MEM"), 0u);
  EXPECT_EQ(parse_page(read_bytes(dir / "00000002.b98"))[1], "new two");
  EXPECT_EQ(read_bytes(dir / "00000002.Mem"), field_lines({"new memo"}));
  EXPECT_EQ(parse_page(read_bytes(dir / "00000003.B98"))[1], "three");
}

// The export finds each page by its name when it gets there: a page put in
// place after the export began (as another program saves it) is not lost,
// whatever case the deck spells its files in.
TEST(DeckExchange, ExportFindsPagesByNameAsItGoes) {
  TempDir dir;
  // The counter says 1500 pages although only page 1 has a file, which leaves room for a page to
  // appear while the export is under way.
  prepare_workdir(dir.path(), 1500, 1);
  PageRows rows{};
  rows[1] = "one";
  write_bytes(dir / "00000001.b98", page_bytes(rows));
  DosFiles files({{'A', dir.str()}});
  const DeckDirectory deck(files, "A:\\", real_host_fs(), DeckDirectory::Finding::ByName);
  const auto labels = parse_item_label_file(*deck.read("KEMO_DAT.DEF"));
  std::string out;
  export_deck(
      deck, labels, ExportOptions{DeckFormat::Csv, false},
      [&](std::string_view piece) { out += piece; },
      [&](long page, long) {
        if (page != 1000) return;
        rows[1] = "late";
        write_bytes(dir / "new.tmp", page_bytes(rows));
        fs::rename(dir / "new.tmp", dir / "00001200.B98");
      });
  EXPECT_NE(out.find("\r\n1,one,"), std::string::npos) << out;
  EXPECT_NE(out.find("\r\n1200,late,"), std::string::npos) << out;
}

// A deck of three pages whose captions name rows 1 and 3.
void named_deck(const fs::path& dir) {
  // The label file made by prepare_workdir is overwritten. Row 2 keeps an empty caption, so a
  // header can reach it only as "row 2" or by position.
  prepare_workdir(dir, 3, 1);
  std::string labels = " 3 \r\n 1 \r\nName\r\n\r\nPhone\r\n";
  for (int c = 4; c <= kCaptions; ++c) labels += "\r\n";
  write_bytes(dir / "KEMO_DAT.DEF", labels);
}

TEST(DeckExchange, CsvColumnsAreMatchedByTheirHeader) {
  struct Case {
    const char* name;
    std::string csv;
    ImportRules rules;
    std::vector<std::pair<int, std::string>> rows;  // row -> text of page 1
    const char* refused;                            // part of the message, or nullptr
  };
  ImportRules by_position;
  by_position.by_position = true;
  // Columns go to the row whose caption or "row N" they name, in any order and with the page
  // column anywhere. If none matches, they fill the rows from 1 upwards, and by_position forces
  // that even for known names: "Phone" then goes to row 1 instead of 3. A header that matches only
  // in part is refused, as is one naming the same row twice.
  const Case cases[] = {
      {"reordered",
       "Phone,page,row 2,Name\r\n03-1,1,two,Sato\r\n",
       {},
       {{1, "Sato"}, {2, "two"}, {3, "03-1"}},
       nullptr},
      {"row N in any case",
       "page,ROW 20,Name\r\n1,last,first\r\n",
       {},
       {{1, "first"}, {20, "last"}},
       nullptr},
      {"nothing matches: by position", "page,A,B\r\n1,x,y\r\n", {}, {{1, "x"}, {2, "y"}}, nullptr},
      {"--by-position", "page,Phone,Name\r\n1,x,y\r\n", by_position, {{1, "x"}, {2, "y"}}, nullptr},
      {"some match",
       "page,Name,Fax,,Phone\r\n1,a,b,c,d\r\n",
       {},
       {},
       "deck.csv, line 1: the columns 3 (\"Fax\"), 4 (empty) name no caption of the deck and no "
       "\"row N\""},
      {"two name one row",
       "page,Name,row 1\r\n1,a,b\r\n",
       {},
       {},
       "deck.csv, line 1, column 3 (row 1): names row 1, as column 2 does"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    named_deck(dir.path());
    try {
      const ImportReport report =
          import_report(dir.path(), DeckFormat::Csv, c.csv, {Placement::Replace}, c.rules);
      if (c.refused) ADD_FAILURE() << c.name << ": accepted";
      // The whole page is compared, so text that landed in a row the case does not list also
      // fails.
      const PageRows rows = parse_page(read_bytes(dir / "00000001.B98"));
      PageRows expected{};
      for (const auto& [t, text] : c.rows) expected[t] = text;
      EXPECT_EQ(rows, expected) << c.name;
      // A note is due only when the import itself fell back to positions. Asking for by_position
      // gives none, since the caller chose it.
      const bool noted = !report.notes.empty();
      EXPECT_EQ(noted, std::string(c.name) == "nothing matches: by position") << c.name;
    } catch (const ImportError& e) {
      if (!c.refused) {
        ADD_FAILURE() << c.name << ": " << e.what();
      } else {
        EXPECT_NE(std::string(e.what()).find(c.refused), std::string::npos)
            << c.name << ": " << e.what();
      }
    }
  }
}

TEST(DeckExchange, DryRunCountsAndLeavesTheDeckByteForByte) {
  TempDir dir;
  named_deck(dir.path());
  PageRows rows{};
  rows[1] = "Sato";
  rows[2] = "kept only without --replace";
  rows[3] = "03-1";
  write_bytes(dir / "00000001.B98", page_bytes(rows));
  rows[1] = "Ito";
  write_bytes(dir / "00000002.B98", page_bytes(rows));
  const auto before = files_of(dir.path());
  // The three cards cover a page whose given rows stay the same, a page with a changed name and a
  // page that does not exist yet.
  const std::string csv = "page,Name,Phone\r\n1,Sato,03-1\r\n2,Kato,03-1\r\n7,New,\r\n";
  ImportOptions options{Placement::Replace};
  options.dry_run = true;
  const ImportReport report = import_report(dir.path(), DeckFormat::Csv, csv, options);
  EXPECT_EQ(files_of(dir.path()), before);
  EXPECT_EQ(report.cards, 3);
  // Page 7 is the one created. Page 1 counts as replaced although its name and phone agree,
  // because replacing the page whole removes the text in row 2.
  EXPECT_EQ(report.created, 1);
  EXPECT_EQ(report.replaced, 2) << "page 1 loses its row 2";
  EXPECT_EQ(report.unchanged, 0);
  EXPECT_FALSE(report.captions_changed);
  // The report lists every row that no column of the text names, which is all but 1 and 3. Rows 4
  // and up are listed even though they hold nothing in this deck.
  std::vector<int> emptied;
  for (int t = 1; t <= kCardRows; ++t) {
    if (t != 1 && t != 3) emptied.push_back(t);
  }
  EXPECT_EQ(report.emptied_rows, emptied);

  // The same text is now imported for real, and a second dry run must then find all three pages
  // unchanged, which ties the forecast to what an import does.
  options.dry_run = false;
  import_report(dir.path(), DeckFormat::Csv, csv, options);
  EXPECT_EQ(parse_page(read_bytes(dir / "00000001.B98"))[2], "") << "emptied, as the run said";
  options.dry_run = true;
  const ImportReport again = import_report(dir.path(), DeckFormat::Csv, csv, options);
  EXPECT_EQ(again.unchanged, 3);
  EXPECT_EQ(again.created + again.replaced, 0);
}

TEST(DeckExchange, ShiftJisCsvRoundTrips) {
  TempDir source;
  make_hard_deck(source.path());
  DosFiles files({{'A', source.path().string()}});
  DeckDirectory deck(files, "A:\\");
  ExportOptions options{DeckFormat::Csv};
  options.shift_jis = true;
  std::string csv;
  export_deck(deck, parse_item_label_file(*deck.read("KEMO_DAT.DEF")), options,
              [&](std::string_view piece) { csv += piece; });
  EXPECT_NE(csv.find(sjis::lit("日本語の見出し")), std::string::npos) << "the header in Shift-JIS";
  // The text must not pass as UTF-8, or the refusal at the end of this test could not happen.
  EXPECT_FALSE(valid_utf8(csv));

  TempDir target;
  ImportRules rules;
  rules.long_rows = true;
  // The encoding has to be named by the caller; the last part of the test shows that the default
  // rules read the same bytes as UTF-8 and refuse them.
  rules.encoding = CsvEncoding::ShiftJis;
  ImportOptions import_options;
  import_options.captions = true;
  import_report(target.path(), DeckFormat::Csv, csv, import_options, rules);
  // Only the page files are compared, since memos and picture lists do not travel in a CSV.
  for (const auto& [name, bytes] : files_of(source.path())) {
    if (name.ends_with(".B98")) {
      EXPECT_TRUE(read_bytes(target / name) == bytes) << name;
    }
  }
  // The counters are left out because the highest pages differ. With two digits in both, the
  // counter lines take 11 bytes, so position 10 is the line feed that ends them and the captions
  // follow at the same place in both files.
  EXPECT_EQ(read_bytes(target / "KEMO_DAT.DEF").substr(10),
            read_bytes(source / "KEMO_DAT.DEF").substr(10))
      << "the captions";

  try {
    import_text(target.path(), DeckFormat::Csv, csv, {Placement::Replace}, {});
    ADD_FAILURE() << "Shift-JIS read as UTF-8";
  } catch (const ImportError& e) {
    EXPECT_NE(std::string(e.what()).find("not valid UTF-8 (a CSV saved by a Japanese "
                                         "spreadsheet is often Shift-JIS: give --encoding "
                                         "shift_jis)"),
              std::string::npos)
        << e.what();
  }
}

TEST(DeckExchange, AppendGoesAfterEveryPageInUse) {
  TempDir dir;
  prepare_workdir(dir.path(), 6, 1);
  // A card that a program left above the counter, and a memo above it.
  PageRows rows{};
  rows[1] = "left above MPAGE";
  write_bytes(dir / "00000007.B98", page_bytes(rows));
  write_bytes(dir / "00000009.MEM", "memo\r\n");
  // The counter says 6, but page 7 has a card and page 9 a memo, so the new card goes to page 10.
  // Counting from the counter alone would have hit page 7.
  EXPECT_EQ(import_text(dir.path(), DeckFormat::Csv, "Name\r\nnew\r\n", {Placement::Append}), 1);
  EXPECT_EQ(parse_page(read_bytes(dir / "00000007.B98"))[1], "left above MPAGE");
  EXPECT_EQ(parse_page(read_bytes(dir / "00000010.B98"))[1], "new");
  EXPECT_EQ(read_bytes(dir / "KEMO_DAT.DEF").substr(0, 6), " 10 \r\n");
}

TEST(DeckExchange, TheDataPathIsAPrefixOfEveryName) {
  // DD "A:\X" puts an X in front of every file name of the deck.
  TempDir dir;
  prepare_workdir(dir.path());
  PageRows rows{};
  rows[1] = "not of this deck";
  write_bytes(dir / "00000001.B98", page_bytes(rows));
  // The default options do not allow replacing, so this import succeeds only if the plain
  // 00000001.B98 is not taken for a page of the deck. No XKEMO_DAT.DEF exists beforehand; the
  // import makes it.
  import_report(dir.path(), DeckFormat::Csv, "page,Name\r\n1,one\r\n", {}, {}, "A:\\X");
  EXPECT_EQ(parse_page(read_bytes(dir / "X00000001.B98"))[1], "one");
  EXPECT_EQ(parse_page(read_bytes(dir / "00000001.B98"))[1], "not of this deck");
  EXPECT_EQ(read_bytes(dir / "XKEMO_DAT.DEF").substr(0, 5), " 1 \r\n");

  DosFiles files({{'A', dir.path().string()}});
  DeckDirectory deck(files, "A:\\X");
  std::string csv;
  // Reading goes through the same prefix, so the export must show the card just imported and
  // nothing of the unprefixed page.
  export_deck(deck, parse_item_label_file(*deck.read("KEMO_DAT.DEF")), ExportOptions{},
              [&](std::string_view piece) { csv += piece; });
  EXPECT_NE(csv.find("\r\n1,one,"), std::string::npos) << csv;
  EXPECT_EQ(csv.find("not of this deck"), std::string::npos) << csv;
}

TEST(DeckExchange, ExportStopsAtADamagedPageUnlessItSkips) {
  TempDir dir;
  prepare_workdir(dir.path(), 3, 1);
  PageRows rows{};
  rows[1] = "fine";
  write_bytes(dir / "00000001.B98", page_bytes(rows));
  // One byte more than 1 MiB in a single line makes page 2 unreadable, between two good pages, so
  // the test can tell stopping from skipping.
  write_bytes(dir / "00000002.B98", std::string((1 << 20) + 1, 'x') + "\r\n");
  write_bytes(dir / "00000003.B98", page_bytes(rows));
  DosFiles files({{'A', dir.path().string()}});
  DeckDirectory deck(files, "A:\\");
  const auto labels = parse_item_label_file(*deck.read("KEMO_DAT.DEF"));
  std::string out;
  const auto sink = [&](std::string_view piece) { out += piece; };
  try {
    export_deck(deck, labels, ExportOptions{}, sink);
    ADD_FAILURE() << "exported a page the program cannot read";
  } catch (const DamagedPage& damaged) {
    EXPECT_EQ(damaged.page, 2);
    EXPECT_NE(std::string(damaged.what()).find("line 1 is longer than the 1 MiB"),
              std::string::npos)
        << damaged.what();
  }
  ExportOptions skipping;
  skipping.skip_damaged = true;
  std::vector<long> skipped;
  // The stopped export may already have sent its header and page 1 to the sink, so the text is
  // emptied before the next run.
  out.clear();
  // The result counts the cards written, pages 1 and 3. The empty argument stands where another
  // test passes its progress callback; the last one is told of each page left out.
  EXPECT_EQ(export_deck(deck, labels, skipping, sink, {},
                        [&](long page, const std::string&) { skipped.push_back(page); }),
            2);
  EXPECT_EQ(skipped, std::vector<long>{2});
}

}  // namespace
}  // namespace kartello::testing
