#include "printing/print_run.h"

#include "errors/locations.h"
#include "printing/print_layout.h"

namespace kartello {

void print_pages(Printer& printer, const PrintRun& run, const PrintRunSteps& steps) {
  double TA = 0;  // lines on the current sheet: rows and separators
  const auto line = [&](const std::string& text) {
    printer.line(text, kPrintLine);
    if (steps.printed) steps.printed(text);
  };
  const auto new_sheet = [&](SheetFeed feed) {
    printer.form_feed(kPrintFormFeed);
    if (steps.fed) steps.fed(feed);
    TA = 0;
  };
  for (double d = run.SP; d <= run.EP; ++d) {
    if (run.sheets.NP == "Yes") line(page_number_line(d));
    int held = 0;
    const PageRows rows = steps.read_page(d, held);
    for (int r = 1; r <= kCardRows && r <= held; ++r) {
      if (run.chosen_rows && !run.marked[r]) continue;
      // A row that finds the sheet full starts the next sheet, and the rest
      // of the card follows it there. Only a row that is printed asks, so
      // no sheet is left without one.
      if (sheet_is_full(TA, run.sheets.AP)) new_sheet(SheetFeed::RowNext);
      ++TA;
      line(printed_row(run.captions[r], rows[r]));
    }
    if (steps.stop_asked && steps.stop_asked()) break;
    ++TA;
    line(separator_line());
    if (steps.card_done) steps.card_done();
    if (feed_after_card(TA, run.sheets.AP, run.sheets.KP)) new_sheet(SheetFeed::CardNext);
  }
}

}  // namespace kartello
