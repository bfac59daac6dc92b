#pragma once
// The print run itself, apart from any screen: pages SP to EP, their rows
// beside the captions, the separator under each card, page numbers and
// sheet feeds by the three printer settings. The print screen shows each
// line as it goes; the print subcommand prints without a screen.

#include <array>
#include <functional>
#include <string>

#include "platform/printer.h"
#include "store/page_format.h"

namespace kartello {

// The printer settings of the settings file.
struct SheetOptions {
  double AP = 56;              // lines per sheet
  std::string KP = "Page on";  // "Page on": every card on a sheet of its own
  std::string NP = "Yes";      // "Yes": a page number line above every card
};

// The two kinds of new sheet: a row found the sheet full, or the next card
// goes on a sheet of its own.
enum class SheetFeed { RowNext, CardNext };

struct PrintRun {
  double SP = 1;
  double EP = 1;
  SheetOptions sheets;
  // Chosen-rows printing: only the rows marked (index 1-20); all rows when
  // `chosen_rows` is false.
  bool chosen_rows = false;
  std::array<bool, kCardRows + 1> marked{};
  // Caption 1-20 (index 0 unused).
  std::array<std::string, kCardRows + 1> captions{};
};

struct PrintRunSteps {
  // The rows of page `page` and how many rows its file holds.
  std::function<PageRows(double page, int& rows_held)> read_page;
  // Each line as it goes to the printer.
  std::function<void(const std::string& line)> printed;
  // Each new sheet, after its form feed.
  std::function<void(SheetFeed feed)> fed;
  // Asked after each card's rows: true ends the run there.
  std::function<bool()> stop_asked;
  // After each whole card.
  std::function<void()> card_done;
};

// Sends the run to `printer`, line by line; does not finish the job. Printer
// and page failures are thrown as they come.
void print_pages(Printer& printer, const PrintRun& run, const PrintRunSteps& steps);

}  // namespace kartello
