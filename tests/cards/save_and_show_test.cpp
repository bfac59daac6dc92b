/*
 * Runs save_and_show on one App over a temporary directory and compares the page file, the emptied
 * rows, the next screen and the help trap, which the page save by itself leaves off.
 */
#include "cards/save_and_show.h"

#include <gtest/gtest.h>

#include "cards/page_load.h"
#include "platform/headless/headless_backend.h"
#include "support/program.h"

namespace kartello {
namespace {

using testing::page_file_bytes;
using testing::read_bytes;
using testing::TempDir;

TEST(SaveAndShow, WritesTheRowsEmptiesThemAndShowsThePageWithTheHelpTrapOn) {
  TempDir dir;
  HeadlessBackend backend({});
  Console con(backend, testing::test_font());
  DosFiles files({{'A', dir.path().string()}});
  Printer printer(PrinterSink{PrinterSink::Kind::File, (dir / "PRINTER.PRN").string()});
  App app{con, files, printer};
  app.st.PAGE = 3;
  // Rows 1 and 22 are the ends of the range; the empty rows between them must still be written, or
  // LINK 12 would move up.
  app.st.MEMO[1] = "first";
  app.st.MEMO[22] = "LINK 12";

  EXPECT_EQ(save_and_show(app), Screen::PAGE_NEXT_2);
  EXPECT_EQ(read_bytes(dir / "00000003.B98"),
            page_file_bytes({"first", "", "", "", "", "", "", "", "", "", "",
                             "",      "", "", "", "", "", "", "", "", "", "LINK 12"}));
  EXPECT_EQ(app.st.MEMO[1], "");
  EXPECT_EQ(app.st.MEMO[22], "");
  EXPECT_EQ(con.help_trap(), TrapState::On);
}

}  // namespace
}  // namespace kartello
