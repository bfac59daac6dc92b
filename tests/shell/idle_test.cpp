// The idle screen: after a long main menu without a choice, and the restart.

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "platform/key_script.h"
#include "support/program.h"

namespace kartello::testing {
namespace {

bool shows(const Run& run, std::string_view text) {
  return run.screen().find(text) != std::string::npos;
}

TEST(IdleScreen, StartsAfter99999PollsEvenWithUnrecognisedKeys) {
  TempDir dir;
  prepare_workdir(dir.path());
  // 50000 + 1 + 49997 = 99998 polls: still the main menu.
  auto before = run_program(dir.path(), "{IDLE 50000}x{IDLE 49997}");
  EXPECT_FALSE(shows(*before, "利用者")) << before->screen();
  EXPECT_EQ(before->con.pixel(237, 154), 2);
  // One poll more.
  auto idle = run_program(dir.path(), "{IDLE 50000}x{IDLE 49998}");
  EXPECT_TRUE(shows(*idle, "      Kartello")) << idle->screen();
  EXPECT_TRUE(shows(*idle, "  Version 4.00"));
  EXPECT_TRUE(shows(*idle, "         利用者［None］"));
  EXPECT_EQ(idle->con.pixel(237, 154), 0) << "the menu panel is gone";
}

// With its random source seeded, the idle text stands exactly where the two
// numbers put it: x = [r * 55], y = [r * 20] + 1; after 30000 polls more it
// moves to the next two.
TEST(IdleScreen, PlacesItsTextByTheSeededRandomNumbers) {
  TempDir dir;
  prepare_workdir(dir.path());
  for (const unsigned seed : {1u, 2024u}) {
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    for (const long polls : {99999L, 99999L + 30000L}) {
      const int x = static_cast<int>(unit(random) * 55);
      const int y = static_cast<int>(unit(random) * 20) + 1;
      RunOptions options;
      options.random_seed = seed;
      auto idle = run_program(dir.path(), "{IDLE " + std::to_string(polls) + "}", options);
      const std::string indent(static_cast<std::size_t>(x), ' ');
      EXPECT_EQ(idle->row(y), indent + "      Kartello") << seed << "\n" << idle->screen();
      EXPECT_EQ(idle->row(y + 1), indent + "  Version 4.00 for Linux") << seed;
      EXPECT_EQ(idle->row(y + 2), indent + "         利用者［None］") << seed;
    }
  }
}

// Leaving the idle screen in any way shows the whole main menu, title line
// included; a function key ends it even when its label is empty.
TEST(IdleScreen, EveryWayOutShowsTheMainMenuWithItsTitle) {
  const char* scripts[] = {"{IDLE 99999}x", "{IDLE 99999}{F1}", "{IDLE 99999}{F10}",
                           "{IDLE 99999}{STOP}1"};
  for (const char* script : scripts) {
    SCOPED_TRACE(script);
    TempDir dir;
    prepare_workdir(dir.path());
    auto run = run_program(dir.path(), script);
    EXPECT_EQ(run->row(0), "□□□Kartello□□□    Version 4.00  Kartello for Linux") << run->screen();
    EXPECT_FALSE(shows(*run, "利用者"));
    EXPECT_EQ(run->con.pixel(237, 154), 2) << "the menu panel";
  }
}

TEST(ExitScreen, AFunctionKeyWithAnEmptyLabelEndsIt) {
  TempDir dir;
  prepare_workdir(dir.path());
  auto run = run_program(dir.path(), "{STOP}3{F1}");
  EXPECT_EQ(run->end, RunEnd::ProgramEnd) << run->screen();
}

TEST(IdleScreen, ChoosingResetsTheCount) {
  TempDir dir;
  prepare_workdir(dir.path());
  // "1" opens the data menu and "0" comes back, which starts a new count.
  auto run = run_program(dir.path(), "{IDLE 99990}10{IDLE 99990}");
  EXPECT_FALSE(shows(*run, "利用者")) << run->screen();
}

// A backend that changes the settings file while the idle screen shows, as
// another program might, to see that the restart reads it again.
class EditWhileIdle : public HeadlessBackend {
 public:
  EditWhileIdle(std::vector<InputEvent> script, fs::path settings)
      : HeadlessBackend(std::move(script)), settings_(std::move(settings)) {}
  std::optional<InputEvent> poll_event(PollFor why) override {
    auto event = HeadlessBackend::poll_event(why);
    if (event && event->kind == InputEvent::Kind::Char && event->text == "!") {
      std::string bytes = read_bytes(settings_);
      bytes.replace(bytes.find("None"), 4, "Hanako");
      write_bytes(settings_, bytes);
    }
    return event;
  }

 private:
  fs::path settings_;
};

TEST(IdleScreen, AnyKeyRestartsTheProgramReadingItsFilesAgain) {
  TempDir dir;
  prepare_workdir(dir.path());
  EditWhileIdle backend(parse_key_script("{IDLE 99999}!{IDLE 99999}"), dir / "NOVASYS.DEF");
  Console con(backend, test_font());
  DosFiles files({{'A', dir.path().string()}});
  Printer printer({PrinterSink::Kind::File, (dir / "PRINTER.PRN").string()});
  EXPECT_EQ(kartello::run_program(con, files, printer), RunEnd::ScriptEnded);
  std::string screen;
  for (const auto& row : con.text_rows_utf8()) screen += row + "\n";
  EXPECT_NE(screen.find("利用者［Hanako］"), std::string::npos) << screen;
}

}  // namespace
}  // namespace kartello::testing
