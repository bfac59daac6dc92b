// The settings file: reading, the save step and what it builds.

#include "settings/settings_file.h"

#include <gtest/gtest.h>

#include "platform/sjis.h"
#include "shell/item_label_screens.h"
#include "support/app_fixture.h"

namespace kartello::testing {
namespace {

// Checks the read step DEF_READ and the save steps DEF_MAKE and DEF_WRITE through the state's
// fields and the exact bytes of NOVASYS.DEF. DEF_MAKE builds DD from DR and DI and names DEF_WRITE
// as the next screen; DEF_WRITE then puts out ten lines, which DEF_READ takes back in the same
// order. The last test starts the whole program instead, to show how DD is used.
TEST(SettingsFile, ReadsTheTenValues) {
  AppFixture f;
  write_bytes(f.dir / "NOVASYS.DEF",
              sjis_lines({"B:\\CARDS\\", "B", "\\CARDS\\", "山田", "Page Off", "No", " 40 ", " 5 ",
                          " 4 ", "C:\\PIC\\", "extra line"}));
  DEF_READ(f.app);
  const State& st = f.app.st;
  EXPECT_EQ(st.DD, "B:\\CARDS\\");
  EXPECT_EQ(st.DR, "B");
  EXPECT_EQ(st.DI, "\\CARDS\\");
  EXPECT_EQ(st.YNAME, sjis::lit("山田"));
  EXPECT_EQ(st.KP, "Page Off");
  EXPECT_EQ(st.NP, "No");
  EXPECT_EQ(st.AP, 40);
  EXPECT_EQ(st.WC1, 5);
  EXPECT_EQ(st.WC2, 4);
  EXPECT_EQ(st.GLD, "C:\\PIC\\");
  EXPECT_FALSE(f.files.any_open());
}

TEST(SettingsFile, NumberLinesWithoutANumberReadAsZero) {
  AppFixture f;
  write_bytes(f.dir / "NOVASYS.DEF",
              sjis_lines({"A:\\", "A", "\\", "None", "Page on", "Yes", "", "x", " 12 ", "\\"}));
  DEF_READ(f.app);
  EXPECT_EQ(f.app.st.AP, 0);
  EXPECT_EQ(f.app.st.WC1, 0);
  EXPECT_EQ(f.app.st.WC2, 12) << "kept as read; drawing uses only colours 0-7";
}

TEST(SettingsFile, SaveStepBuildsTheDataPathAndWritesTenLines) {
  struct Case {
    std::string DR, DI, DD;
  };
  // An empty drive adds no colon, so "" and "\DATA\" give "\DATA\"; a missing final backslash is
  // not supplied, so "B" and "\X" give "B:\X".
  const Case cases[] = {{"A", "\\", "A:\\"}, {"", "\\DATA\\", "\\DATA\\"}, {"B", "\\X", "B:\\X"}};
  for (const Case& c : cases) {
    AppFixture f;
    apply_reset_settings(f.app.st);
    f.app.st.DR = c.DR;
    f.app.st.DI = c.DI;
    Screen next = DEF_MAKE(f.app);
    EXPECT_EQ(f.app.st.DD, c.DD);
    ASSERT_EQ(next, Screen::DEF_WRITE);
    EXPECT_EQ(DEF_WRITE(f.app), Screen::WAKU_READ);
    EXPECT_EQ(read_bytes(f.dir / "NOVASYS.DEF"),
              sjis_lines({c.DD, c.DR, c.DI, "None", "Page on", "Yes", " 56 ", " 5 ", " 4 ", "\\"}));
  }
}

TEST(SettingsFile, SaveStepShowsBothWaitMessagesInTheBar) {
  AppFixture f;
  apply_reset_settings(f.app.st);
  DEF_MAKE(f.app);
  EXPECT_EQ(f.con.text_row_utf8(12),
            std::string(18, ' ') + "ただいま、ＤＥＦファイルを書き込み中・・・・・");
  EXPECT_EQ(f.con.pixel(100, 190), 1);
  EXPECT_EQ(f.con.pixel(300, 191), 7);
}

// A value holding a comma is written in quotes so that it reads back whole;
// values without one stay exactly as they were.
TEST(SettingsFile, TextWithACommaReadsBackWhole) {
  AppFixture f;
  apply_reset_settings(f.app.st);
  // DEF_MAKE is not called here, so DD has to be set by hand.
  f.app.st.DD = "A:\\";
  f.app.st.YNAME = "Yamada, Taro";
  DEF_WRITE(f.app);
  EXPECT_NE(read_bytes(f.dir / "NOVASYS.DEF").find("\r\n\"Yamada, Taro\"\r\nPage on\r\n"),
            std::string::npos);
  // The state is emptied first, so that what is checked below can only come from the file.
  f.app.st = State{};
  DEF_READ(f.app);
  EXPECT_EQ(f.app.st.YNAME, "Yamada, Taro");
  EXPECT_EQ(f.app.st.KP, "Page on");
  EXPECT_EQ(f.app.st.GLD, "\\");
}

TEST(SettingsFile, DirectoryWithoutTrailingBackslashIsGluedToFileNames) {
  TempDir dir;
  std::string settings = reset_settings_bytes();
  // Only the first line, DD, changes: "A:\DATA" followed by "KEMO_DAT.DEF" names DATAKEMO_DAT.DEF
  // beside the settings, not a file inside DATA.
  settings.replace(0, 3, "A:\\DATA");
  write_bytes(dir / "NOVASYS.DEF", settings);
  auto run = run_program(dir.path(), "");
  EXPECT_TRUE(fs::exists(dir / "DATAKEMO_DAT.DEF")) << run->screen();
}

}  // namespace
}  // namespace kartello::testing
