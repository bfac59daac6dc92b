#include "platform/printer.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <future>
#include <string>
#include <thread>

#include "platform/failure.h"
#include "support/host_conditions.h"
#include "support/program.h"

namespace kartello {
namespace {

namespace fs = std::filesystem;
using testing::entries_of;
using testing::failure_code;
using testing::kWhere;
using testing::read_bytes;
using testing::TempDir;
using testing::write_bytes;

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

// A command that neither reads nor ends (a hung spooler) fails the run once
// the writes make no progress for the stall time, and is ended then: the run
// never waits for it to end by itself.
TEST(PrinterCommandTest, ACommandThatStopsReadingIsEndedWithTheRun) {
  // It ends by itself only after far more than the stall time.
  PrinterSink sink{PrinterSink::Kind::Command, "sleep 30"};
  sink.stall_ms = 200;
  auto run = std::async(std::launch::async, [&] {
    Printer printer(sink);
    return failure_code([&] {
      for (int i = 0; i < 100000; ++i) printer.line(std::string(100, 'x'), kWhere);
    });
  });
  EXPECT_EQ(run.wait_for(std::chrono::seconds(10)), std::future_status::ready)
      << "the run waits for the command to end by itself";
  EXPECT_EQ(run.get(), code::kDeviceIo);

  // A run that fits in the pipe: at its end the command has read nothing
  // for the stall time.
  auto short_run = std::async(std::launch::async, [&] {
    Printer printer(sink);
    return failure_code([&] {
      printer.line("one line", kWhere);
      printer.finish(kWhere);
    });
  });
  EXPECT_EQ(short_run.wait_for(std::chrono::seconds(10)), std::future_status::ready)
      << "the end of the run waits for a command that reads nothing";
  EXPECT_EQ(short_run.get(), code::kDeviceIo);

  // A run given up (STOP) gives such a command the stall time to end.
  auto given_up = std::async(std::launch::async, [&] {
    Printer printer(sink);
    printer.line("one line", kWhere);
    printer.abandon();
  });
  EXPECT_EQ(given_up.wait_for(std::chrono::seconds(10)), std::future_status::ready)
      << "an abandoned run waits for a command that never ends";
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

// A command log that is a FIFO (no reader) or a device is not written and
// does not hold the print.
TEST(PrinterCommandTest, ALogThatIsNoFileIsLeftAlone) {
  TempDir dir;
  const fs::path fifo = dir / "PRINTER.LOG";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  for (const fs::path& log : {fifo, fs::path("/dev/null")}) {
    SCOPED_TRACE(log.string());
    auto run = std::async(std::launch::async, [&] {
      Printer failing({PrinterSink::Kind::Command, "ls /kartello-no-such-directory", log.string()});
      const int code = failure_code([&] {
        failing.line("x", kWhere);
        failing.finish(kWhere);
      });
      return std::make_pair(code, failing.command_log_lines_added());
    });
    if (run.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
      // Let the open that waits for a reader go before failing.
      const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
      run.wait();
      ::close(reader);
      FAIL() << "the print waited for the log";
    }
    const auto [code, lines] = run.get();
    EXPECT_EQ(code, code::kDeviceIo);
    EXPECT_EQ(lines, 0);
  }
  EXPECT_TRUE(fs::is_fifo(fifo));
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

// A run that fails on a full disk leaves the file as it was before the run,
// and no file where there was none.
TEST(PrinterFileTest, AFullDiskTakesTheRunBack) {
  TempDir dir;
  const fs::path disk = dir / "disk";
  fs::create_directory(disk);
  testing::Mount mount(disk);
  if (!mount.tmpfs("size=64k")) GTEST_SKIP() << "no tmpfs mount: " << std::strerror(errno);
  const fs::path out = disk / "PRINTER.PRN";
  write_bytes(out, "earlier\r\n");
  testing::fill_blocks(disk / "filler");
  const std::string row(200, 'x');
  const auto print_until_full = [&](Printer& printer) {
    for (int i = 0; i < 10000; ++i) printer.line(row, kWhere);
  };
  Printer appending({PrinterSink::Kind::File, out.string()});
  EXPECT_EQ(failure_code([&] { print_until_full(appending); }), code::kDiskFull);
  EXPECT_EQ(read_bytes(out), "earlier\r\n");

  fs::remove(out);
  fs::resize_file(disk / "filler", 0);
  testing::fill_blocks(disk / "filler2");
  Printer fresh({PrinterSink::Kind::File, out.string()});
  EXPECT_EQ(failure_code([&] { print_until_full(fresh); }), code::kDiskFull);
  EXPECT_FALSE(fs::exists(out));
}

// A FIFO as the printer file or the PDF: without a reader the run fails with
// 57 at once; a reader that stops reading fails the run once the writes make
// no progress for the stall time; a reader that reads gets every byte.
TEST(PrinterDeviceTest, FifosNeverHangTheRun) {
  TempDir dir;
  const fs::path fifo = dir / "printer.fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  for (const PrinterSink::Kind kind : {PrinterSink::Kind::File, PrinterSink::Kind::Pdf}) {
    Printer nobody({kind, fifo.string()});
    EXPECT_EQ(failure_code([&] { nobody.line("x", kWhere); }), code::kDeviceIo)
        << "no reader: at once";
  }

  // A reader that opens the FIFO and never reads: the pipe fills, then the
  // writes stall.
  const int stalled = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(stalled, 0);
  PrinterSink sink{PrinterSink::Kind::File, fifo.string()};
  sink.stall_ms = 200;
  Printer printer(sink);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(failure_code([&] {
              for (int i = 0; i < 100000; ++i) printer.line(std::string(100, 'x'), kWhere);
            }),
            code::kDeviceIo);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
  ::close(stalled);

  // A reader that reads takes the run whole.
  std::string got;
  std::thread reader([&] {
    const int fd = ::open(fifo.c_str(), O_RDONLY);
    char buffer[4096];
    for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;) got.append(buffer, n);
    ::close(fd);
  });
  // The open above may come after ours: try until the reader is there.
  Printer fine({PrinterSink::Kind::File, fifo.string()});
  for (int attempt = 0;; ++attempt) {
    try {
      fine.line("one", kWhere);
      break;
    } catch (const Failure&) {
      ASSERT_LT(attempt, 500);
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  fine.line("two", kWhere);
  fine.finish(kWhere);
  reader.join();
  EXPECT_EQ(got, "one\r\ntwo\r\n");
}

// The default PRINTER.PRN is one of the drive's files: a link out of the
// drives is refused with 61. A file the user named is opened as named.
TEST(PrinterFileTest, TheDefaultFileStaysInTheDrives) {
  TempDir drive;
  TempDir outside;
  const fs::path link = drive / "PRINTER.PRN";
  fs::create_symlink(outside / "stolen.prn", link);
  PrinterSink confined{PrinterSink::Kind::File, link.string()};
  confined.confined_to = {drive.path().string()};
  Printer printer(confined);
  EXPECT_EQ(failure_code([&] { printer.line("x", kWhere); }), code::kWriteProtected);
  EXPECT_FALSE(fs::exists(outside / "stolen.prn"));

  Printer named({PrinterSink::Kind::File, link.string()});
  named.line("x", kWhere);
  named.finish(kWhere);
  EXPECT_EQ(read_bytes(outside / "stolen.prn"), "x\r\n");
}

}  // namespace
}  // namespace kartello
