/*
 * Runs poppler's command-line tools on a PDF and turns their results into values a test can
 * compare. The two text functions parse what the tool prints, caught by run_command; the ink count
 * goes through page images in a work directory, which are read and then removed. A tool that exits
 * with anything but 0 ends in a std::runtime_error, so a failed run is not taken for an empty
 * document.
 */
#include "support/poppler.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "support/shell_command.h"

namespace kartello::testing {

namespace fs = std::filesystem;

std::string pdf_text(const fs::path& pdf) {
  const CommandRun run =
      run_command("pdftotext -layout -enc UTF-8 " + shell_quoted(pdf.string()) + " -");
  if (run.exit_code != 0) throw std::runtime_error("pdftotext failed on " + pdf.string());
  return run.output;
}

std::vector<PdfWord> pdf_words(const fs::path& pdf) {
  const CommandRun run =
      run_command("pdftotext -bbox -enc UTF-8 " + shell_quoted(pdf.string()) + " -");
  if (run.exit_code != 0) throw std::runtime_error("pdftotext -bbox failed on " + pdf.string());
  std::vector<PdfWord> words;
  // Lines such as <word xMin="57.6" yMin="37.6" xMax="77.6" yMax="47.6">Page</word>.
  const auto attribute = [](const std::string& line, const std::string& name) {
    // The match covers the name and `="`, so for xMin the number starts 4 + 2 = 6 characters on;
    // stod stops at the closing quote.
    const std::size_t at = line.find(name + "=\"");
    if (at == std::string::npos) throw std::runtime_error("pdftotext -bbox gave " + line);
    return std::stod(line.substr(at + name.size() + 2));
  };
  int page = 0;
  std::istringstream lines(run.output);
  for (std::string line; std::getline(lines, line);) {
    // Counted before the page's words are read, so the first page's words get 1.
    if (line.find("<page ") != std::string::npos) ++page;
    if (line.find("<word ") == std::string::npos) continue;
    const std::size_t text_start = line.find('>') + 1;
    const std::size_t text_end = line.find("</word>");
    words.push_back({page, attribute(line, "xMin"), attribute(line, "yMin"),
                     attribute(line, "xMax"), line.substr(text_start, text_end - text_start)});
  }
  return words;
}

std::vector<long> rendered_ink(const fs::path& pdf, const fs::path& work_dir) {
  const fs::path prefix = work_dir / "rendered";
  const CommandRun run = run_command("pdftoppm -r 72 -gray " + shell_quoted(pdf.string()) + " " +
                                     shell_quoted(prefix.string()));
  if (run.exit_code != 0) throw std::runtime_error("pdftoppm failed on " + pdf.string());
  std::vector<fs::path> pages;
  for (const auto& entry : fs::directory_iterator(work_dir)) {
    // `work_dir` must hold no other file whose name starts with "rendered", as it would be read as
    // a page.
    if (entry.path().filename().string().rfind("rendered", 0) == 0) pages.push_back(entry.path());
  }
  // A directory iterator promises no order; pdftoppm pads its page numbers to one width, so order
  // by name is page order.
  std::sort(pages.begin(), pages.end());
  std::vector<long> ink;
  for (const fs::path& page : pages) {
    // A binary PGM: "P5", width, height, the highest value, then the bytes.
    std::ifstream in(page, std::ios::binary);
    std::string magic;
    int width = 0, height = 0, highest = 0;
    in >> magic >> width >> height >> highest;
    // Takes just the one separator after the header; skipping more could eat pixels that look like
    // blanks.
    in.get();
    std::string pixels(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), '\0');
    in.read(pixels.data(), static_cast<std::streamsize>(pixels.size()));
    if (magic != "P5" || !in) throw std::runtime_error("pdftoppm wrote no page " + page.string());
    // Without the cast a signed char would turn a light 200 into -56 and count it as dark.
    ink.push_back(std::count_if(pixels.begin(), pixels.end(),
                                [](char p) { return static_cast<unsigned char>(p) < 160; }));
    fs::remove(page);
  }
  return ink;
}

}  // namespace kartello::testing
