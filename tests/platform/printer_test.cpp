#include "platform/printer.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/failure.h"
#include "support/program.h"

namespace kartello {
namespace {

namespace fs = std::filesystem;
using testing::entries_of;
using testing::read_bytes;
using testing::TempDir;
using testing::write_bytes;

constexpr int kWhere = 950;

template <typename Action>
int failure_code(Action action) {
  return testing::failure_code(action, kWhere);
}

TEST(PrinterFileTest, AppendsLinesAndFormFeeds) {
  TempDir dir;
  const fs::path out = dir / "PRINTER.PRN";
  write_bytes(out, "earlier\r\n");
  Printer printer({PrinterSink::Kind::File, out.string()});
  printer.line("Page 1", kWhere);
  printer.line("\x83\x4A\x81\x5B\x83\x68, \"row\"", kWhere);  // full-width text as it stands
  printer.line("", kWhere);
  printer.form_feed(kWhere);
  printer.finish(kWhere);
  EXPECT_EQ(read_bytes(out), "earlier\r\nPage 1\r\n\x83\x4A\x81\x5B\x83\x68, \"row\"\r\n\r\n\x0C");
  printer.line("next run", kWhere);
  printer.finish(kWhere);
  EXPECT_EQ(read_bytes(out).substr(read_bytes(out).size() - 10), "next run\r\n");
}

TEST(PrinterFileTest, CreatesTheFileAndFailsOnAMissingDirectory) {
  TempDir dir;
  Printer fresh({PrinterSink::Kind::File, (dir / "NEW.PRN").string()});
  fresh.finish(kWhere);  // a run that printed nothing makes no file
  EXPECT_FALSE(fs::exists(dir / "NEW.PRN"));
  fresh.form_feed(kWhere);
  fresh.finish(kWhere);
  EXPECT_EQ(read_bytes(dir / "NEW.PRN"), "\x0C");

  Printer lost({PrinterSink::Kind::File, (dir / "missing" / "PRINTER.PRN").string()});
  EXPECT_EQ(failure_code([&] { lost.line("x", kWhere); }), code::kFileNotFound);
}

TEST(PrinterCommandTest, PipesTheBytesToTheCommandWithoutAShell) {
  TempDir dir;
  // "$(...)" and ";" would run commands in a shell; here they are just part
  // of the file name tee is given.
  const std::string odd_name = "out$(touch${IFS}pwned);x|y";
  Printer printer(
      {PrinterSink::Kind::Command, "tee  " + (dir / odd_name).string(), (dir / "LOG").string()});
  printer.line("Page 2", kWhere);
  printer.form_feed(kWhere);
  printer.finish(kWhere);
  EXPECT_EQ(read_bytes(dir / odd_name), "Page 2\r\n\x0C");
  EXPECT_EQ(entries_of(dir.path()), std::set<std::string>{odd_name});
}

TEST(PrinterCommandTest, FailuresOfTheCommand) {
  TempDir dir;
  Printer missing({PrinterSink::Kind::Command, "kartello-no-such-printer-command -d lp0"});
  EXPECT_EQ(failure_code([&] { missing.line("x", kWhere); }), code::kDeviceIo);

  Printer blank({PrinterSink::Kind::Command, "   "});
  EXPECT_EQ(failure_code([&] { blank.line("x", kWhere); }), code::kDeviceIo);

  // A command that fails: the failure shows at the latest when the run ends.
  Printer failing({PrinterSink::Kind::Command, "false"});
  const int code = failure_code([&] {
    failing.line("x", kWhere);
    failing.finish(kWhere);
  });
  EXPECT_EQ(code, code::kDeviceIo);

  // A command that stops reading: the broken pipe is a failure, not the end
  // of the program, and the next run starts the command again.
  Printer quitting({PrinterSink::Kind::Command, "true"});
  const std::string row(1000, 'x');
  EXPECT_EQ(failure_code([&] {
              for (int i = 0; i < 10000; ++i) quitting.line(row, kWhere);
            }),
            code::kDeviceIo);
  EXPECT_EQ(failure_code([&] { quitting.finish(kWhere); }), 0);
}

// What a command says on its error output goes to the command log, never
// over the screen; the log is appended to, and a command that says nothing
// leaves none behind.
TEST(PrinterCommandTest, TheCommandsErrorOutputGoesToTheLog) {
  TempDir dir;
  const fs::path log = dir / "PRINTER.LOG";
  Printer quiet({PrinterSink::Kind::Command, "cat", log.string()});
  quiet.line("x", kWhere);
  quiet.finish(kWhere);
  EXPECT_FALSE(fs::exists(log));
  EXPECT_EQ(quiet.command_log_lines_added(), 0);

  write_bytes(log, "earlier\n");
  Printer failing({PrinterSink::Kind::Command, "ls /kartello-no-such-directory", log.string()});
  EXPECT_EQ(failure_code([&] {
              failing.line("x", kWhere);
              failing.finish(kWhere);
            }),
            code::kDeviceIo);
  const std::string logged = read_bytes(log);
  EXPECT_TRUE(logged.starts_with("earlier\nls: ")) << logged;
  EXPECT_NE(logged.find("/kartello-no-such-directory"), std::string::npos) << logged;
  EXPECT_EQ(failing.command_log_lines_added(), 1);
}

// A run given up half way keeps what it printed, and the next run is a job
// of its own: the command is started again, the file appended to.
TEST(PrinterAbandonTest, AnAbandonedRunEndsAndTheNextOneStartsAfresh) {
  TempDir dir;
  const fs::path out = dir / "OUT.PRN";
  Printer command({PrinterSink::Kind::Command, "tee " + out.string()});
  command.line("partial", kWhere);
  command.abandon();
  EXPECT_EQ(read_bytes(out), "partial\r\n");
  command.line("next", kWhere);
  command.finish(kWhere);
  EXPECT_EQ(read_bytes(out), "next\r\n") << "tee started again for the new job";

  Printer file({PrinterSink::Kind::File, out.string()});
  file.line("half", kWhere);
  file.abandon();
  file.abandon();  // nothing left to end
  EXPECT_EQ(read_bytes(out), "next\r\nhalf\r\n");
  file.line("more", kWhere);
  file.finish(kWhere);
  EXPECT_EQ(read_bytes(out), "next\r\nhalf\r\nmore\r\n");
}

}  // namespace
}  // namespace kartello
