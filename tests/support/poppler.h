#pragma once
// Reading the PDFs the printer makes with poppler's tools (poppler-utils):
// the text, the words with their places, and the rendered pages.

#include <filesystem>
#include <string>
#include <vector>

namespace kartello::testing {

// The text of every page in reading order (pdftotext -layout), UTF-8; each
// page ends with a form feed.
std::string pdf_text(const std::filesystem::path& pdf);

// A word as pdftotext -bbox places it, in points from the top left.
struct PdfWord {
  int page = 0;  // from 1
  double x_min = 0, y_min = 0, x_max = 0;
  std::string text;
};
std::vector<PdfWord> pdf_words(const std::filesystem::path& pdf);

// How many dark pixels each page has when pdftoppm renders it in grey at
// 72 dpi; one entry per page rendered.
std::vector<long> rendered_ink(const std::filesystem::path& pdf,
                               const std::filesystem::path& work_dir);

}  // namespace kartello::testing
