#include "platform/pdf_sheets.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/failure.h"
#include "platform/printer.h"
#include "platform/sjis.h"
#include "support/poppler.h"
#include "support/program.h"

namespace kartello {
namespace {

namespace fs = std::filesystem;
using testing::entries_of;
using testing::failure_code;
using testing::kWhere;

using testing::pdf_text;
using testing::pdf_words;
using testing::PdfWord;
using testing::read_bytes;
using testing::rendered_ink;
using testing::TempDir;
using testing::write_bytes;

constexpr double kColumnPt = 5;

std::vector<std::string> pages_of(const std::string& text) {
  std::vector<std::string> pages;
  std::size_t start = 0;
  for (std::size_t feed; (feed = text.find('\f', start)) != std::string::npos; start = feed + 1) {
    pages.push_back(text.substr(start, feed - start));
  }
  return pages;
}

const PdfWord& word(const std::vector<PdfWord>& words, const std::string& text) {
  for (const PdfWord& w : words) {
    if (w.text == text) return w;
  }
  throw std::runtime_error("no word " + text);
}

TEST(PdfSheetsTest, EveryFormFeedEndsASheetAndEmptySheetsStay) {
  TempDir dir;
  const auto pdf = dir / "out.pdf";
  PdfSheets sheets(pdf.string(), kWhere);
  sheets.line("first", kWhere);
  sheets.form_feed(kWhere);
  sheets.line("second", kWhere);
  sheets.form_feed(kWhere);
  sheets.form_feed(kWhere);  // an empty sheet comes out empty
  sheets.line("third", kWhere);
  sheets.finish(kWhere);
  EXPECT_EQ(pages_of(pdf_text(pdf)),
            (std::vector<std::string>{"first\n", "second\n", "", "third\n"}));
  const std::vector<long> ink = rendered_ink(pdf, dir.path());
  ASSERT_EQ(ink.size(), 4u);
  EXPECT_GT(ink[0], 0);
  EXPECT_GT(ink[1], 0);
  EXPECT_EQ(ink[2], 0);
  EXPECT_GT(ink[3], 0);
}

// One column for a one-byte character, two for a full-width one, whatever
// the font's own widths; a line wider than the sheet goes on below, never
// splitting a character.
TEST(PdfSheetsTest, CharactersStandOnAGridOfColumns) {
  TempDir dir;
  const auto pdf = dir / "grid.pdf";
  PdfSheets sheets(pdf.string(), kWhere);
  sheets.line(sjis::lit("a 漢 ｶ b"), kWhere);
  sheets.line(std::string(kPdfColumns - 1, 'x') + sjis::lit("字") + "z", kWhere);
  sheets.finish(kWhere);

  const std::vector<PdfWord> words = pdf_words(pdf);
  const double left = word(words, "a").x_min;
  EXPECT_DOUBLE_EQ(word(words, sjis::to_utf8(sjis::lit("漢"))).x_min, left + 2 * kColumnPt);
  EXPECT_DOUBLE_EQ(word(words, sjis::to_utf8(sjis::lit("ｶ"))).x_min, left + 5 * kColumnPt);
  EXPECT_DOUBLE_EQ(word(words, "b").x_min, left + 7 * kColumnPt);

  const PdfWord& wide = word(words, std::string(kPdfColumns - 1, 'x'));
  EXPECT_DOUBLE_EQ(wide.x_max - wide.x_min, (kPdfColumns - 1) * kColumnPt);
  const PdfWord& wrapped = word(words, sjis::to_utf8(sjis::lit("字")) + "z");
  EXPECT_DOUBLE_EQ(wrapped.x_min, left);
  EXPECT_GT(wrapped.y_min, wide.y_min);
}

TEST(PdfSheetsTest, AFullSheetGoesOnOnTheNext) {
  TempDir dir;
  const auto pdf = dir / "long.pdf";
  PdfSheets sheets(pdf.string(), kWhere);
  for (int i = 1; i <= kPdfLines + 1; ++i) sheets.line("line " + std::to_string(i), kWhere);
  sheets.finish(kWhere);
  const std::vector<std::string> pages = pages_of(pdf_text(pdf));
  ASSERT_EQ(pages.size(), 2u);
  EXPECT_EQ(pages[1], "line " + std::to_string(kPdfLines + 1) + "\n");
}

// A run given up half way (a failure, STOP) still leaves a whole PDF of what
// was printed; until a run ends, the file keeps its earlier document.
TEST(PdfSheetsTest, AnAbandonedRunLeavesAValidDocument) {
  TempDir dir;
  const auto pdf = dir / "cut.pdf";
  write_bytes(pdf, "earlier");
  {
    PdfSheets sheets(pdf.string(), kWhere);
    sheets.line("printed so far", kWhere);
    EXPECT_EQ(read_bytes(pdf), "earlier");
    sheets.abandon();
  }
  EXPECT_EQ(pages_of(pdf_text(pdf)), std::vector<std::string>{"printed so far\n"});
  EXPECT_EQ(testing::entries_of(dir.path()), std::set<std::string>{"cut.pdf"});
}

TEST(PdfSheetsTest, FailuresCarryTheCodeOfTheDisk) {
  TempDir dir;
  EXPECT_EQ(testing::failure_code(
                [&] { PdfSheets sheets((dir / "no" / "x.pdf").string(), kWhere); }, kWhere),
            code::kFileNotFound);
  EXPECT_EQ(testing::failure_code(
                [&] {
                  PdfSheets sheets("/dev/full", kWhere);
                  sheets.line("x", kWhere);
                  sheets.finish(kWhere);
                },
                kWhere),
            code::kDiskFull);
}

// A PDF named through a link is saved through it: the link stays, the file
// it names is replaced whole.
TEST(PdfSheetsTest, ALinkIsSavedThrough) {
  TempDir dir;
  fs::create_directory(dir / "real");
  write_bytes(dir / "real" / "out.pdf", "earlier");
  fs::create_symlink("real/out.pdf", dir / "link.pdf");
  PdfSheets sheets((dir / "link.pdf").string(), kWhere);
  sheets.line("through the link", kWhere);
  sheets.finish(kWhere);
  EXPECT_TRUE(fs::is_symlink(dir / "link.pdf"));
  EXPECT_EQ(pages_of(pdf_text(dir / "real" / "out.pdf")),
            std::vector<std::string>{"through the link\n"});
  EXPECT_EQ(testing::entries_of(dir / "real"), std::set<std::string>{"out.pdf"});
}

// The printer's PDF sink: each run is one document, replacing the last.
TEST(PdfSheetsTest, EachPrintRunIsOneDocument) {
  TempDir dir;
  const auto pdf = dir / "job.pdf";
  Printer printer({PrinterSink::Kind::Pdf, pdf.string()});
  printer.finish(kWhere);  // a run that printed nothing makes no file
  EXPECT_FALSE(std::filesystem::exists(pdf));
  printer.line("run one", kWhere);
  printer.form_feed(kWhere);
  printer.finish(kWhere);
  EXPECT_EQ(pages_of(pdf_text(pdf)), std::vector<std::string>{"run one\n"});
  printer.line("run two", kWhere);
  printer.abandon();
  EXPECT_EQ(pages_of(pdf_text(pdf)), std::vector<std::string>{"run two\n"});
}

}  // namespace
}  // namespace kartello
