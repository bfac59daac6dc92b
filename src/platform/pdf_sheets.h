#pragma once
// Printed sheets as a PDF document: the printer stream laid out the way a
// line printer puts it on paper. A4 portrait; a grid of fixed columns on
// which a one-byte character takes one column and a two-byte (full-width)
// character two; a new sheet at every form feed, and when a sheet is full
// (as continuous paper moves on). The text is real text in a Japanese
// outline font, so it can be searched and copied.

#include <memory>
#include <string>
#include <string_view>

#include "platform/printer_output.h"

namespace kartello {

// The grid of a sheet.
inline constexpr int kPdfColumns = 96;
inline constexpr int kPdfLines = 64;

// The font file the sheets are set in. Throws std::runtime_error naming the
// Debian package to install when it is missing.
void require_pdf_font();

class PdfSheets {
 public:
  // Starts a document that replaces the file at `path` (a link followed to
  // the file it names) when it ends, through the atomic replace: until then
  // it is written beside it, so a run cut short never leaves a torn file. A
  // path that exists and is no regular file (/dev/null, a FIFO) is written
  // in place, without waiting for a reader. Throws Failure with
  // `location`: the errno's code when the file cannot be made, 57 when the
  // font cannot be used, a FIFO has no reader, or a reader stops taking the
  // document for `stall_ms`.
  PdfSheets(std::string path, int location, int stall_ms = kPrinterStallMs);
  ~PdfSheets();
  PdfSheets(const PdfSheets&) = delete;
  PdfSheets& operator=(const PdfSheets&) = delete;

  // One printer line of Shift-JIS text on the next line of the sheet; a
  // line wider than the sheet goes on on the line below. Throws Failure
  // when the document cannot be written.
  void line(std::string_view sjis_text, int location);
  // Ends the sheet; the next line starts a new one (a form feed on an empty
  // sheet gives an empty sheet, as on paper).
  void form_feed(int location);
  // Ends the document and puts it in place. Throws Failure (the errno's
  // code, 68 for a full disk) when it cannot be written; the file at the
  // path then keeps what it held before.
  void finish(int location);
  // Ends the document with what was printed so far and puts it in place if
  // it can be written. Never throws.
  void abandon();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace kartello
