// The DOS file services against files a user or another program may leave:
// huge files and endless lines, links, a save killed half way, names that
// change under the program, and binary reads.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "platform/dos_files.h"
#include "platform/failing_host_fs.h"
#include "platform/failure.h"
#include "support/program.h"

namespace kartello {
namespace {

namespace fs = std::filesystem;
using testing::entries_of;
using testing::FailingHostFs;
using testing::failure_code;
using testing::HostOp;
using testing::kWhere;
using testing::read_bytes;
using testing::TempDir;
using testing::write_bytes;

long peak_rss_kib() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

// Only the lines that are read are read: a huge file costs no more memory
// than its longest line, and a line beyond the bound is refused.
TEST(DosFilesBounds, ReadsOnlyWhatItNeedsAndRefusesAnEndlessLine) {
  TempDir dir;
  DosFiles files({{'A', dir.str()}});
  const std::size_t bound = DosFiles::kMaxLineBytes;

  // 1.5 GB that hold two rows and then nothing but zero bytes (sparse, so
  // the test costs no disk).
  const fs::path huge = dir / "HUGE.B98";
  write_bytes(huge, "row 1\r\nrow 2\r\n");
  fs::resize_file(huge, std::uintmax_t{1536} << 20);
  const long rss_before = peak_rss_kib();
  files.open("HUGE.B98", 1, kWhere);
  EXPECT_EQ(files.read_line(1, kWhere), "row 1");
  EXPECT_EQ(files.read_line(1, kWhere), "row 2");
  EXPECT_FALSE(files.at_end(1, kWhere));
  EXPECT_EQ(failure_code([&] { files.read_line(1, kWhere); }), code::kLineTooLong);
  files.abandon_all();
  EXPECT_LT(peak_rss_kib() - rss_before, 64 * 1024) << "KiB";

  struct Case {
    std::size_t length;
    int code;
  };
  const Case cases[] = {
      {bound, 0}, {bound + 1, code::kLineTooLong}, {3 * bound, code::kLineTooLong}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.length);
    write_bytes(dir / "LONG.TXT", "short\r\n" + std::string(c.length, 'x') + "\r\nnext\r\n");
    files.open("LONG.TXT", 1, kWhere);
    EXPECT_EQ(files.read_line(1, kWhere), "short");
    EXPECT_EQ(failure_code([&] { EXPECT_EQ(files.read_line(1, kWhere).size(), c.length); }),
              c.code);
    if (c.code == 0) {
      EXPECT_EQ(files.read_line(1, kWhere), "next");
    }
    files.abandon_all();
  }
}

TEST(DosFilesBinary, ReadsBytesAsTheyStandAndCreatesNothing) {
  struct Case {
    std::string content;
    std::size_t max_bytes;
    std::string expected;
  };
  const Case cases[] = {
      {"AB\x1A", 100, "AB"},        // the end-of-file mark goes
      {"\x1A", 100, ""},            // also alone
      {"A", 100, "A"},              // a one-byte file is data
      {"A\x1A\x1A", 100, "A\x1A"},  // only the last byte
      {"A\x1A"
       "B\r\n",
       100,
       "A\x1A"
       "B\r\n"},
      {"ABCD\x1A", 3, "ABC"},  // at most max_bytes
      {"AB\x1A"
       "C",
       3, "AB\x1A"},  // a cut file has no end here
  };
  TempDir dir;
  DosFiles files({{'A', dir.str()}});
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.content));
    write_bytes(dir / "PIC.B1", c.content);
    EXPECT_EQ(files.read_binary("pic.b1", c.max_bytes, kWhere), c.expected);
  }
  EXPECT_EQ(failure_code([&] { files.read_binary("MISSING.R1", 32001, kWhere); }),
            code::kFileNotFound);
  EXPECT_FALSE(fs::exists(dir / "MISSING.R1"));
  ASSERT_EQ(::mkfifo((dir / "FIFO.G1").c_str(), 0644), 0);
  EXPECT_EQ(failure_code([&] { files.read_binary("FIFO.G1", 32001, kWhere); }), code::kDiskIo);
  EXPECT_FALSE(files.any_open());
}

// A kill right after the data is written leaves a temporary file that
// already has the final permissions, never wider ones.
TEST(DosFilesSave, TemporaryFileHasItsFinalModeBeforeTheDataIsWritten) {
  struct Case {
    int existing_mode;  // -1: no file yet
    int umask;
    int expected;
  };
  const Case cases[] = {
      {0600, 022, 0600},  {0640, 077, 0640}, {0644, 022, 0644},
      {04755, 022, 0755},  // no setuid, setgid or sticky bit is ever taken
      {07666, 022, 0666}, {-1, 022, 0644},   {-1, 077, 0600},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << std::oct << c.existing_mode << " umask " << c.umask);
    TempDir dir;
    FailingHostFs host;
    DosFiles files({{'A', dir.str()}}, host);
    const fs::path page = dir / "00000001.B98";
    if (c.existing_mode >= 0) {
      write_bytes(page, "old\r\n");
      ASSERT_EQ(::chmod(page.c_str(), static_cast<mode_t>(c.existing_mode)), 0);
    }
    const mode_t old_umask = ::umask(static_cast<mode_t>(c.umask));
    int mode_after_write = -1;
    std::string data_after_write;
    host.after_each(HostOp::WriteAll, [&] {
      struct stat st {};
      if (::stat(host.last_temp().c_str(), &st) == 0) mode_after_write = st.st_mode & 07777;
      data_after_write = read_bytes(host.last_temp());
    });
    files.open("00000001.B98", 1, kWhere);
    files.write_line(1, "secret row", kWhere);
    files.close_all(kWhere);
    ::umask(old_umask);
    EXPECT_EQ(data_after_write, "secret row\r\n");
    EXPECT_EQ(mode_after_write, c.expected);
    EXPECT_EQ(static_cast<int>(fs::status(page).permissions()), c.expected);
    EXPECT_EQ(
        host.last_temp().rfind(dir.str() + "/.kartello-" + std::to_string(::getpid()) + "-", 0),
        0u);
  }
}

TEST(DosFilesSave, RunningAsRootASaveKeepsTheOwnerAndGroup) {
  if (::geteuid() != 0) GTEST_SKIP() << "giving a file to another owner needs root";
  TempDir dir;
  const fs::path page = dir / "00000001.B98";
  write_bytes(page, "old\r\n");
  ASSERT_EQ(::chown(page.c_str(), 1234, 5678), 0);
  DosFiles files({{'A', dir.str()}});
  files.open("00000001.B98", 1, kWhere);
  files.write_line(1, "new", kWhere);
  files.close_all(kWhere);
  struct stat st {};
  ASSERT_EQ(::stat(page.c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, 1234u);
  EXPECT_EQ(st.st_gid, 5678u);
  EXPECT_EQ(read_bytes(page), "new\r\n");
}

// The leftovers of a run that was killed during a save go at the next save
// in their directory, whatever process id their names carry (a reused one
// included); a file that a live save holds, in another process or this one,
// and other files stay.
TEST(DosFilesSave, LeftoversNobodyHoldsGoAtTheNextSave) {
  const pid_t dead = ::fork();
  if (dead == 0) ::_exit(0);
  ASSERT_GT(dead, 0);
  ::waitpid(dead, nullptr, 0);
  const std::string dead_temp = ".kartello-" + std::to_string(dead) + "-00112233aabbccdd.tmp";
  // A dead run whose process id is this one's, as in a container.
  const std::string reused_temp = ".kartello-" + std::to_string(::getpid()) + "-00aa.tmp";
  const std::string held_elsewhere = ".kartello-1-00112233aabbccdd.tmp";
  const std::string held_here = ".kartello-" + std::to_string(::getpid()) + "-0011.tmp";
  const std::string others[] = {".kartello-00112233aabbccdd.tmp", ".kartello-12-x.tmp",
                                "kartello-1-00.tmp"};
  TempDir dir;
  for (const std::string& name : {dead_temp, reused_temp, held_elsewhere, held_here}) {
    write_bytes(dir / name, "x");
  }
  for (const std::string& name : others) write_bytes(dir / name, "x");
  // A save in progress in another process, and one in this process.
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t holder = ::fork();
  if (holder == 0) {
    const int fd = ::open((dir / held_elsewhere).c_str(), O_RDONLY);
    const char byte = ::flock(fd, LOCK_EX) == 0 ? 'y' : 'n';
    if (::write(ready[1], &byte, 1) != 1) ::_exit(1);
    for (;;) ::pause();
  }
  char byte = 0;
  ASSERT_EQ(::read(ready[0], &byte, 1), 1);
  ASSERT_EQ(byte, 'y');
  const int held_fd = ::open((dir / held_here).c_str(), O_RDONLY);
  ASSERT_EQ(::flock(held_fd, LOCK_EX), 0);

  {
    DosFiles files({{'A', dir.str()}});
    files.open("A.TXT", 1, kWhere);
    files.close_all(kWhere);
    EXPECT_TRUE(fs::exists(dir / dead_temp)) << "only a save sweeps";
    files.open("A.TXT", 1, kWhere);
    files.write_line(1, "a", kWhere);
    files.close_all(kWhere);
  }  // the sweep runs beside the save; it has ended when the files are gone
  std::set<std::string> expected{"A.TXT", held_elsewhere, held_here};
  expected.insert(std::begin(others), std::end(others));
  EXPECT_EQ(entries_of(dir.path()), expected);
  ::close(held_fd);
  ::kill(holder, SIGKILL);
  ::waitpid(holder, nullptr, 0);
}

// A name looked up without regard to case follows what the program itself
// creates, renames and deletes, and what another program changes.
TEST(DosFilesNames, LookupsFollowEveryChangeOfTheDirectory) {
  TempDir dir;
  DosFiles files({{'A', dir.str()}});
  const std::string base = dir.str() + "/";
  write_bytes(dir / "00000001.b98", "");
  EXPECT_EQ(files.host_path("00000001.B98", kWhere), base + "00000001.b98");
  EXPECT_EQ(files.host_path("00000002.B98", kWhere), base + "00000002.B98");  // missing

  files.open("00000002.b98", 1, kWhere);  // created in the case given
  files.close_all(kWhere);
  EXPECT_EQ(files.host_path("00000002.B98", kWhere), base + "00000002.b98");

  files.rename("00000002.B98", "Memo.Txt", kWhere);
  EXPECT_EQ(files.host_path("00000002.B98", kWhere), base + "00000002.B98");
  EXPECT_EQ(files.host_path("MEMO.TXT", kWhere), base + "Memo.Txt");

  files.remove("memo.txt", kWhere);
  EXPECT_EQ(files.host_path("MEMO.TXT", kWhere), base + "MEMO.TXT");

  // Another program: a new name and a deleted one. The directory's stamp
  // moves on a clock that may be coarse; a short wait lets it.
  ::usleep(30000);
  write_bytes(dir / "other.def", "");
  fs::remove(dir / "00000001.b98");
  EXPECT_EQ(files.host_path("OTHER.DEF", kWhere), base + "other.def");
  EXPECT_EQ(files.host_path("00000001.B98", kWhere), base + "00000001.B98");

  // Another program's change, then one of this program's own: both count.
  ::usleep(30000);
  write_bytes(dir / "late.def", "");
  files.open("OWN.DEF", 1, kWhere);
  files.close_all(kWhere);
  EXPECT_EQ(files.host_path("LATE.DEF", kWhere), base + "late.def");
  EXPECT_EQ(files.host_path("own.def", kWhere), base + "OWN.DEF");
}

// Another program changes the directory at once after a lookup, many
// times: a lookup made in the tick of the change before it (when the
// directory's stamp may stay as it is through the next) still finds the
// next name. On this host's file system and on one that stamps by tick.
TEST(DosFilesNames, ALookupInTheTickOfAChangeNeverMissesTheNext) {
  for (const bool by_tick : {false, true}) {
    TempDir dir;
    FailingHostFs host;
    if (by_tick) host.stamp_by_tick();
    DosFiles files({{'A', dir.str()}}, host);
    for (int i = 0; i < 300; ++i) {
      write_bytes(dir / ("P" + std::to_string(2 * i)), "");
      ASSERT_TRUE(files.holds(dir.str(), {"P" + std::to_string(2 * i)})[0]) << i;
      const std::string next = "P" + std::to_string(2 * i + 1);
      write_bytes(dir / next, "");
      EXPECT_TRUE(files.holds(dir.str(), {next})[0]) << "by tick " << by_tick << ", " << i;
    }
  }
}

// Links: followed inside the drives, refused where they lead out.
TEST(DosFilesLinks, InsideTheDrivesFollowedOutsideRefused) {
  TempDir outside;
  write_bytes(outside / "secret", "secret\r\n");
  TempDir dir;
  TempDir other_drive;
  DosFiles files({{'A', dir.str()}, {'B', other_drive.str()}});
  fs::create_directory_symlink(outside.path(), dir / "OUT");
  fs::create_directory(dir / "SUB");
  fs::create_directory_symlink("SUB", dir / "IN");
  write_bytes(other_drive / "B.TXT", "on b\r\n");
  fs::create_symlink(other_drive / "B.TXT", dir / "TOB.TXT");
  fs::create_symlink("SUB/NEW.TXT", dir / "DANGLE.TXT");

  EXPECT_EQ(failure_code([&] { files.open("OUT\\SECRET", 1, kWhere); }), code::kWriteProtected);
  EXPECT_EQ(failure_code([&] { files.open("OUT\\NEW.TXT", 1, kWhere); }), code::kWriteProtected);
  EXPECT_EQ(failure_code([&] { files.remove("OUT\\SECRET", kWhere); }), code::kWriteProtected);
  EXPECT_EQ(failure_code([&] { files.read_binary("OUT\\SECRET", 10, kWhere); }),
            code::kWriteProtected);
  EXPECT_EQ(entries_of(outside.path()), std::set<std::string>{"secret"});
  EXPECT_EQ(read_bytes(outside / "secret"), "secret\r\n");

  // Through a directory link inside the drive, and onto another drive.
  files.open("IN\\X.TXT", 1, kWhere);
  files.write_line(1, "x", kWhere);
  files.close_all(kWhere);
  EXPECT_EQ(read_bytes(dir / "SUB" / "X.TXT"), "x\r\n");
  files.open("TOB.TXT", 1, kWhere);
  EXPECT_EQ(files.read_line(1, kWhere), "on b");
  files.write_line(1, "saved", kWhere);
  files.close_all(kWhere);
  EXPECT_TRUE(fs::is_symlink(dir / "TOB.TXT"));
  EXPECT_EQ(read_bytes(other_drive / "B.TXT"), "saved\r\n");

  // A dangling link inside the drive: opening creates its target.
  files.open("DANGLE.TXT", 1, kWhere);
  files.close_all(kWhere);
  EXPECT_TRUE(fs::is_symlink(dir / "DANGLE.TXT"));
  EXPECT_TRUE(fs::is_regular_file(dir / "SUB" / "NEW.TXT"));

  // Deleting a link deletes the link, not what it leads to.
  files.remove("TOB.TXT", kWhere);
  EXPECT_FALSE(fs::is_symlink(dir / "TOB.TXT"));
  EXPECT_EQ(read_bytes(other_drive / "B.TXT"), "saved\r\n");
}

}  // namespace
}  // namespace kartello
