#include "pictures/picture_loading.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/compose.h"
#include "platform/failing_host_fs.h"
#include "platform/multi_file_commit.h"
#include "platform/sjis.h"
#include "support/program.h"
#include "support/shell_command.h"

namespace kartello {
namespace {

using testing::page_with_command;
using testing::prepare_workdir;
using testing::run_program;
using testing::sjis_lines;
using testing::TempDir;
using testing::write_bytes;
namespace fs = std::filesystem;

// One bit for each dot of a 640 by 400 screen: 80 bytes a line times 400 lines.
constexpr std::size_t kPlane = 32000;

std::string filled(std::size_t size, char byte) { return std::string(size, byte); }

struct PictureLoadingTest : ::testing::Test {
  TempDir dir;
  void SetUp() override { prepare_workdir(dir.path()); }
  void page(long number, std::string_view command) {
    // Card 1 becomes 00000001.B98, which takes 13 of the 16 bytes with its terminator.
    char name[16];
    std::snprintf(name, sizeof name, "%08ld.B98", number);
    write_bytes(dir / name, page_with_command(command));
  }
  // The three plane files of picture `name` in the working directory.
  void picture(const std::string& name, const std::string& blue, const std::string& red,
               const std::string& green) {
    write_bytes(dir / (name + ".B1"), blue);
    write_bytes(dir / (name + ".R1"), red);
    write_bytes(dir / (name + ".G1"), green);
  }
  // A picture of one plane full and the others empty.
  void plain_picture(const std::string& name, int colour) {
    // Bits 1, 2 and 4 of `colour` choose the full planes, so 5 fills blue and green. The other
    // planes are written at full size as zero bytes, which clears what an earlier picture left; a
    // file of no bytes would not.
    picture(name, filled(kPlane, colour & 1 ? '\xff' : 0), filled(kPlane, colour & 2 ? '\xff' : 0),
            filled(kPlane, colour & 4 ? '\xff' : 0));
  }
};

TEST_F(PictureLoadingTest, APixelShowsBluePlusTwiceRedPlusFourTimesGreen) {
  page(1, "gload CAT");
  picture("CAT", filled(kPlane, '\xf0'), filled(kPlane, '\xcc'), filled(kPlane, '\xaa'));
  auto run = run_program(dir.path(), "11\\");
  const ComposedImage shot = compose(run->con);
  // The highest bit of a byte is its leftmost dot. The planes hold 11110000, 11001100 and
  // 10101010, so dot 0 is 1 + 2 + 4 = 7, dot 1 is 1 + 2 = 3 and dot 2 is 1 + 4 = 5.
  const int expected[8] = {7, 3, 5, 1, 6, 2, 4, 0};
  for (int x = 0; x < 16; ++x) {
    EXPECT_EQ(shot[200 * 640 + x], expected[x % 8]) << x;
    EXPECT_EQ(shot[399 * 640 + 632 + x % 8], expected[x % 8]) << x;
  }
  EXPECT_EQ(run->con.beep_count(), 1);
  EXPECT_EQ(run->row(2), "") << "the card is gone";
  EXPECT_EQ(run->con.labels(), Labels::Hidden);
  EXPECT_TRUE(run->row(0).find("Kartello") != std::string::npos) << "the title stays";

  // Any key shows the card again, without the picture.
  auto back = run_program(dir.path(), "11\\x");
  EXPECT_EQ(back->row(2).substr(0, 8), "PAGE = 1");
  EXPECT_EQ(back->con.pixel(300, 200), 0);
  EXPECT_EQ(back->con.pixel(200, 64), 5) << "the frames are drawn again";
}

TEST_F(PictureLoadingTest, APlaneFileIsCopiedUpToItsPlaneAndAnEndMarkIsDropped) {
  const struct {
    std::string blue;
    int last_byte_pixel;  // colour of (639, 399)
    int middle_pixel;     // colour of (320, 300)
  } cases[] = {
      {filled(kPlane - 1, '\xff') + "\x1a", 0, 1},  // the 26 at 32000 is an end mark
      {filled(kPlane, '\xff') + "\x1a", 1, 1},      // the plane and its end mark
      {filled(kPlane, '\xff') + "\x1a\x1a", 1, 1},  // longer: never past the plane
      {filled(50000, '\xff'), 1, 1},
      {filled(kPlane / 2, '\xff'), 0, 0},  // the rest stays as it was
  };
  for (const auto& c : cases) {
    page(1, "gload CAT");
    // Red and green exist but hold nothing: they load without the missing file bar and leave their
    // planes blank, so only blue decides the colours.
    picture("CAT", c.blue, "", "");
    auto run = run_program(dir.path(), "11\\");
    EXPECT_EQ(run->con.pixel(639, 399), c.last_byte_pixel) << c.blue.size();
    EXPECT_EQ(run->con.pixel(631, 399), c.blue.size() >= kPlane ? 1 : 0) << c.blue.size();
    EXPECT_EQ(run->con.pixel(320, 300), c.middle_pixel) << c.blue.size();
    EXPECT_EQ(run->con.pixel(320, 100), 1) << c.blue.size();
  }
}

TEST_F(PictureLoadingTest, AMissingPlaneFileShowsTheMissingFileBarOverThePlanesLoaded) {
  page(1, "gload CAT");
  write_bytes(dir / "CAT.B1", filled(kPlane, '\xff'));
  // Green is on disk, so a load that carried on past the missing red plane would show 1 + 4 = 5
  // instead of 1.
  write_bytes(dir / "CAT.G1", filled(kPlane, '\xff'));
  auto run = run_program(dir.path(), "11\\");
  EXPECT_EQ(run->row(12).substr(18),
            sjis::to_utf8(sjis::lit("ファイルが行方不明なのだ！設定しなおしてね！！")));
  EXPECT_EQ(run->con.pixel(20, 100), 1) << "blue only: the red plane failed, green never came";
  EXPECT_FALSE(fs::exists(dir / "CAT.R1")) << "a missing plane file is not created";
}

TEST_F(PictureLoadingTest, ThePictureDirectoryMayNameAnotherDriveInAnyCase) {
  TempDir drive_b;
  fs::create_directory(drive_b / "pics");
  write_bytes(drive_b / "pics" / "cat.b1", "");
  write_bytes(drive_b / "pics" / "Cat.r1", filled(kPlane, '\xff'));
  write_bytes(drive_b / "pics" / "CAT.g1", filled(kPlane, '\xff'));
  // The last line of the settings is the picture directory. Its capitals differ from the folder's
  // name on disk, as CAT differs from cat.b1 and Cat.r1.
  write_bytes(dir / "NOVASYS.DEF", sjis_lines({"A:\\", "A", "\\", "None", "Page on", "Yes", " 56 ",
                                               " 5 ", " 4 ", "B:\\PICS\\"}));
  page(1, "gload CAT");
  auto run = run_program(dir.path(), "11\\", {{'B', drive_b.str()}});
  // Red and green are full and blue is an empty file: 2 + 4 = 6.
  EXPECT_EQ(run->con.pixel(300, 300), 6);
}

// A picture import killed between the renames of its planes leaves a new
// blue plane beside the old red and green ones, and its journal. Whoever
// reads the picture next (the card's picture key, or `picture export`)
// completes that journal first and sees the new picture whole.
TEST_F(PictureLoadingTest, APictureImportKilledBetweenItsPlanesIsCompletedBeforeItIsShown) {
  // Leaves in `pictures` the state of an import cut off after its second rename. The commit itself
  // runs to its end in a scratch directory, and a copy taken in between stands for what a kill
  // would leave. The lambda must return void for the ASSERT macros, and a failure in them leaves
  // the lambda, not the test.
  const auto killed_after_its_blue_plane = [](const fs::path& pictures) {
    TempDir scratch;
    for (const char* ext : {".B1", ".R1", ".G1"})
      write_bytes(scratch / ("CAT" + std::string(ext)), filled(kPlane, 0));
    testing::FailingHostFs host;
    int renames = 0;  // the journal's own, then the blue plane's
    host.after_each(testing::HostOp::RenamePath, [&] {
      // The first rename puts the journal in place and the second the blue plane. Copying at any
      // other count would give a different mixture of old and new files.
      if (++renames != 2) return;
      for (const auto& entry : fs::directory_iterator(scratch.path()))
        fs::copy(entry.path(), pictures / entry.path().filename());
    });
    MultiFileCommit commit(scratch.str(), host);
    commit.stage("CAT.B1", filled(kPlane, '\xff'), 1);
    commit.stage("CAT.R1", filled(kPlane, '\xff'), 1);
    commit.stage("CAT.G1", filled(kPlane, 0), 1);
    commit.commit(1);
    // These two checks make sure that the copy was taken at the right moment: the journal has
    // content and red has not been replaced yet.
    ASSERT_GT(fs::file_size(pictures / MultiFileCommit::kJournalName), 0u);
    ASSERT_TRUE(testing::read_bytes(pictures / "CAT.R1") == filled(kPlane, 0)) << "red is old";
  };
  // The pictures in a directory of their own, which the deck's lock does
  // not reach.
  fs::create_directory(dir / "PICS");
  write_bytes(dir / "NOVASYS.DEF", sjis_lines({"A:\\", "A", "\\", "None", "Page on", "Yes", " 56 ",
                                               " 5 ", " 4 ", "\\PICS\\"}));
  page(1, "gload CAT");
  killed_after_its_blue_plane(dir / "PICS");
  auto run = run_program(dir.path(), "11\\");
  // The old picture would give 0 and the half-finished one 1, so 3 appears only if the red plane
  // was completed before it was read.
  EXPECT_EQ(run->con.pixel(300, 300), 3) << "blue and red: the new picture";
  EXPECT_FALSE(fs::exists(dir / "PICS" / MultiFileCommit::kJournalName));

  // The run above has completed the journal, so the interrupted state is built afresh for the
  // export command.
  fs::remove_all(dir / "PICS");
  fs::create_directory(dir / "PICS");
  killed_after_its_blue_plane(dir / "PICS");
  // The export runs in the deck's folder, where NOVASYS.DEF points it to the same picture
  // directory.
  const auto exported = testing::run_command(
      "cd '" + dir.str() + "' && '" KARTELLO_BINARY "' picture export CAT out.png 2>&1");
  ASSERT_EQ(exported.exit_code, 0) << exported.output;
  EXPECT_TRUE(testing::read_bytes(dir / "PICS" / "CAT.R1") == filled(kPlane, '\xff'));
  EXPECT_FALSE(fs::exists(dir / "PICS" / MultiFileCommit::kJournalName));
}

TEST_F(PictureLoadingTest, AnEmptyPictureNameBeepsAndShowsTheCardAgain) {
  // Three ways to give no name: the bare word, a trailing blank and a pair of quotes.
  for (const char* command : {"gload", "gload ", "Gload \"\""}) {
    page(1, command);
    auto run = run_program(dir.path(), "11\\");
    EXPECT_EQ(run->con.beep_count(), 1) << command;
    EXPECT_EQ(run->row(2).substr(0, 8), "PAGE = 1") << command;
    EXPECT_EQ(run->row(2).substr(33), "Set Gload Command") << command;
  }
}

TEST_F(PictureLoadingTest, AListStepsWithTheArrowsWithinItsPictures) {
  page(1, "gfile");
  write_bytes(dir / "00000001.GLD", "ONE\r\nTWO\r\n");
  // ONE writes all three planes in full, so stepping back to it removes every trace of TWO.
  plain_picture("ONE", 1);
  // TWO's blue plane covers the top half only: the rest stays from ONE.
  picture("TWO", filled(kPlane / 2, 0), "", filled(kPlane, '\xff'));
  // A beep marks each picture loaded, and a key that leads nowhere is silent. So {RIGHT}{LEFT}
  // counts 3, while three {RIGHT} on this list of two count 2.
  const struct {
    const char* keys;
    int beeps;
    int top;
    int bottom;
  } cases[] = {
      {"", 1, 1, 1},
      {"{LEFT}", 1, 1, 1},  // nothing before the first
      {"{RIGHT}", 2, 4, 5},
      {"{RIGHT}{RIGHT}{RIGHT}", 2, 4, 5},  // nothing after the last
      {"{RIGHT}{LEFT}", 3, 1, 1},
      {"xk{UP}", 1, 1, 1},  // other keys are ignored
  };
  for (const auto& c : cases) {
    auto run = run_program(dir.path(), std::string("11\\") + c.keys);
    EXPECT_EQ(run->con.beep_count(), c.beeps) << c.keys;
    EXPECT_EQ(run->con.pixel(300, 100), c.top) << c.keys;
    EXPECT_EQ(run->con.pixel(300, 300), c.bottom) << c.keys;
    // Each picture ends with the port writes 238 down to 224 and 255.
    const std::vector<std::uint8_t>& log = run->con.port_log();
    // The tail is three times 255, the fifteen values from 238 to 224, and a last 255: 3 + 15 + 1
    // = 19. A shorter log must stop the test here, before the iterator steps back 19 places.
    ASSERT_GE(log.size(), 19u);
    std::vector<std::uint8_t> tail(log.end() - 19, log.end());
    std::vector<std::uint8_t> expected{255, 255, 255};
    for (int v = 238; v >= 224; --v) expected.push_back(static_cast<std::uint8_t>(v));
    expected.push_back(255);
    if (std::string_view(c.keys).empty()) {
      EXPECT_EQ(tail, expected);
    }
  }
  auto back = run_program(dir.path(), "11\\{RIGHT}{ESC}");
  EXPECT_EQ(back->row(2).substr(0, 8), "PAGE = 1");
  EXPECT_EQ(back->con.pixel(300, 300), 0);
  EXPECT_EQ(back->con.labels(), Labels::Shown);
}

TEST_F(PictureLoadingTest, AnEmptyListShowsNoPictureOfAnotherList) {
  page(1, "gfile");
  page(2, "gfile");
  write_bytes(dir / "00000002.GLD", "ONE\r\n");
  plain_picture("ONE", 1);
  // Page 2 is shown first so that its list is in memory when the keys return to page 1, for which
  // no .GLD file was written.
  auto run = run_program(dir.path(), "11{RIGHT}\\{ESC}{LEFT}\\");
  EXPECT_EQ(run->con.beep_count(), 2) << "the picture of page 2, then the empty list";
  EXPECT_EQ(run->row(2).substr(0, 8), "PAGE = 1");
  EXPECT_EQ(run->con.pixel(300, 300), 0);
}

TEST_F(PictureLoadingTest, AListFileOfMoreThanTwentyNamesShowsTheFirstTwenty) {
  page(1, "gfile");
  std::string list;
  for (int n = 1; n <= 25; ++n) list += "P" + std::to_string(n) + "\r\n";
  write_bytes(dir / "00000001.GLD", list);
  // n % 7 + 1 runs from 1 to 7 and is never 0, so no picture is blank and neighbours differ in
  // colour.
  for (int n = 1; n <= 25; ++n) plain_picture("P" + std::to_string(n), n % 7 + 1);
  std::string keys = "11\\";
  // Starting from P1, 24 steps would reach P25 if nothing stopped them.
  for (int n = 1; n <= 24; ++n) keys += "{RIGHT}";
  auto run = run_program(dir.path(), keys);
  // One beep for P1 and 19 for the steps that still found a picture. The screen stays on P20 with
  // colour 7, where P21 would show 1 and P25 would show 5.
  EXPECT_EQ(run->con.beep_count(), 20);
  EXPECT_EQ(run->con.pixel(300, 300), 20 % 7 + 1);
}

}  // namespace
}  // namespace kartello
