// Failures of the host under the DOS file services: every step of the atomic
// replace made to fail in turn, and the real conditions a user meets (a full
// disk, a read-only mount, an immutable directory).

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>

#include "platform/dos_files.h"
#include "platform/failing_host_fs.h"
#include "platform/failure.h"
#include "support/host_conditions.h"
#include "support/program.h"

namespace kartello {
namespace {

namespace fs = std::filesystem;
using testing::entries_of;
using testing::FailingHostFs;
using testing::failure_code;
using testing::HostOp;
using testing::Immutable;
using testing::kWhere;
using testing::Mount;
using testing::read_bytes;
using testing::TempDir;
using testing::write_bytes;

const std::string kOldPage = "row 1\r\nrow 2\r\nrow 3\r\nrow 4\r\nrow 5\r\n";

class ReplaceStepFailureTest : public ::testing::Test {
 protected:
  ReplaceStepFailureTest() : files_({{'A', dir_.str()}}, host_) {}

  TempDir dir_;
  FailingHostFs host_;
  DosFiles files_;
};

TEST_F(ReplaceStepFailureTest, EveryStepLeavesTheOldFileWholeAndNoTemporaryFile) {
  struct Case {
    HostOp op;
    int error;
    int code;
  };
  const Case cases[] = {
      {HostOp::CreateTemp, EACCES, code::kWriteProtected},
      {HostOp::CreateTemp, EROFS, code::kWriteProtected},
      {HostOp::CreateTemp, ENOSPC, code::kDiskFull},
      {HostOp::WriteAll, ENOSPC, code::kDiskFull},
      {HostOp::WriteAll, EDQUOT, code::kDiskFull},
      {HostOp::WriteAll, EIO, code::kDiskIo},
      {HostOp::KeepMode, EPERM, code::kWriteProtected},
      {HostOp::Sync, EIO, code::kDiskIo},
      {HostOp::Sync, ENOSPC, code::kDiskFull},
      {HostOp::CloseFd, EIO, code::kDiskIo},
      {HostOp::RenamePath, EACCES, code::kWriteProtected},
      {HostOp::RenamePath, EXDEV, code::kDiskIo},
      {HostOp::SyncDir, EIO, code::kDiskIo},
  };
  const fs::path page = dir_ / "00000001.B98";
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "op " << static_cast<int>(c.op) << " errno " << c.error);
    write_bytes(page, kOldPage);
    files_.open("00000001.B98", 1, kWhere);
    files_.write_line(1, "new row 1", kWhere);
    files_.write_line(1, "new row 2", kWhere);
    host_.fail(c.op, 1, c.error);

    EXPECT_EQ(failure_code([&] { files_.close_all(kWhere); }), c.code);
    EXPECT_GE(host_.calls(c.op), 1);
    EXPECT_EQ(read_bytes(page), kOldPage);
    EXPECT_EQ(entries_of(dir_.path()), std::set<std::string>{"00000001.B98"});
    EXPECT_FALSE(files_.any_open());
    host_.fail(HostOp::kCount, 0, 0);
    files_.close_all(kWhere);  // nothing left to close, nothing thrown
  }
}

TEST_F(ReplaceStepFailureTest, FailingFileStillLetsTheOtherBeWrittenAndClosesBoth) {
  write_bytes(dir_ / "ONE.TXT", "old one\r\n");
  files_.open("ONE.TXT", 1, kWhere);
  files_.open("TWO.TXT", 2, kWhere);
  files_.write_line(1, "new one", kWhere);
  files_.write_line(2, "new two", kWhere);
  host_.fail(HostOp::WriteAll, 1, ENOSPC);
  EXPECT_EQ(failure_code([&] { files_.close_all(kWhere); }), code::kDiskFull);
  EXPECT_EQ(read_bytes(dir_ / "ONE.TXT"), "old one\r\n");
  EXPECT_EQ(read_bytes(dir_ / "TWO.TXT"), "new two\r\n");
  EXPECT_FALSE(files_.any_open());
  files_.open("ONE.TXT", 1, kWhere);  // both numbers are free again
  files_.open("TWO.TXT", 2, kWhere);
  files_.abandon_all();
}

TEST_F(ReplaceStepFailureTest, HostErrorsOfOpenDeleteAndRename) {
  struct Case {
    HostOp op;
    int error;
    int code;
  };
  write_bytes(dir_ / "OLD.TXT", "old\r\n");
  const Case open_cases[] = {
      {HostOp::OpenRead, EACCES, code::kWriteProtected},
      {HostOp::OpenRead, EIO, code::kDiskIo},
      {HostOp::Exists, EACCES, code::kWriteProtected},
      {HostOp::IsDir, EIO, code::kDiskIo},
  };
  for (const Case& c : open_cases) {
    host_.fail(c.op, 1, c.error);
    EXPECT_EQ(failure_code([&] { files_.open("OLD.TXT", 1, kWhere); }), c.code);
    EXPECT_FALSE(files_.any_open());
  }
  const Case create_cases[] = {
      {HostOp::CreateEmpty, EROFS, code::kWriteProtected},
      {HostOp::CreateEmpty, ENOSPC, code::kDiskFull},
  };
  for (const Case& c : create_cases) {
    host_.fail(c.op, 1, c.error);
    EXPECT_EQ(failure_code([&] { files_.open("NEW.TXT", 1, kWhere); }), c.code);
    EXPECT_FALSE(files_.any_open());
  }
  host_.fail(HostOp::UnlinkPath, 1, EACCES);
  EXPECT_EQ(failure_code([&] { files_.remove("OLD.TXT", kWhere); }), code::kWriteProtected);
  host_.fail(HostOp::RenamePath, 1, EROFS);
  EXPECT_EQ(failure_code([&] { files_.rename("OLD.TXT", "NEW.TXT", kWhere); }),
            code::kWriteProtected);
  host_.fail(HostOp::FreeBytes, 1, EIO);
  EXPECT_EQ(failure_code([&] { files_.free_bytes("A:", kWhere); }), code::kDiskIo);
  EXPECT_EQ(read_bytes(dir_ / "OLD.TXT"), "old\r\n");
  EXPECT_EQ(entries_of(dir_.path()), std::set<std::string>{"OLD.TXT"});
}

TEST(RealConditionsTest, FullDiskKeepsTheOldFileWhole) {
  if (::geteuid() != 0) GTEST_SKIP() << "mounting a small tmpfs needs root";
  TempDir dir;
  const fs::path disk = dir / "disk";
  fs::create_directory(disk);
  Mount mount(disk);
  if (!mount.tmpfs("size=16k")) GTEST_SKIP() << "tmpfs mount refused: " << std::strerror(errno);
  write_bytes(disk / "KEMO_DAT.DEF", kOldPage);

  DosFiles files({{'A', disk.string()}});
  files.open("A:\\KEMO_DAT.DEF", 1, kWhere);
  const std::string row(64, 'x');
  for (int i = 0; i < 1000; ++i) files.write_line(1, row, kWhere);
  EXPECT_EQ(failure_code([&] { files.close_all(kWhere); }), code::kDiskFull);
  EXPECT_EQ(read_bytes(disk / "KEMO_DAT.DEF"), kOldPage);
  EXPECT_EQ(entries_of(disk), std::set<std::string>{"KEMO_DAT.DEF"});

  // The space of the failed attempt is given back: a page still fits.
  files.open("A:\\KEMO_DAT.DEF", 1, kWhere);
  files.write_line(1, "fits", kWhere);
  files.close_all(kWhere);
  EXPECT_EQ(read_bytes(disk / "KEMO_DAT.DEF"), "fits\r\n");
}

TEST(RealConditionsTest, ReadOnlyMountIsWriteProtected) {
  if (::geteuid() != 0) GTEST_SKIP() << "bind mounts need root";
  TempDir dir;
  const fs::path source = dir / "source";
  const fs::path disk = dir / "disk";
  fs::create_directory(source);
  fs::create_directory(disk);
  write_bytes(source / "00000001.B98", kOldPage);
  Mount mount(disk);
  if (!mount.read_only_bind(source)) {
    GTEST_SKIP() << "read-only bind mount refused: " << std::strerror(errno);
  }

  DosFiles files({{'A', disk.string()}});
  files.open("A:\\00000001.B98", 1, kWhere);
  EXPECT_EQ(files.read_line(1, kWhere), "row 1");  // reading still works
  files.write_line(1, "new", kWhere);
  EXPECT_EQ(failure_code([&] { files.close_all(kWhere); }), code::kWriteProtected);
  EXPECT_EQ(failure_code([&] { files.open("A:\\00000002.B98", 1, kWhere); }),
            code::kWriteProtected);
  EXPECT_FALSE(files.any_open());
  EXPECT_EQ(read_bytes(source / "00000001.B98"), kOldPage);
  EXPECT_EQ(entries_of(source), std::set<std::string>{"00000001.B98"});
}

TEST(RealConditionsTest, ImmutableDirectoryRefusesTheSave) {
  if (::geteuid() != 0) GTEST_SKIP() << "setting the immutable flag needs root";
  // tmpfs has no immutable flag, so the directory goes on the disk the tests
  // run from when the temporary directory cannot carry it.
  for (const fs::path& parent : {fs::temp_directory_path(), fs::current_path()}) {
    TempDir dir(parent);
    write_bytes(dir / "NOVASYS.DEF", kOldPage);
    Immutable immutable(dir.path());
    if (!immutable.set()) continue;

    DosFiles files({{'A', dir.str()}});
    files.open("NOVASYS.DEF", 1, kWhere);
    files.write_line(1, "new", kWhere);
    EXPECT_EQ(failure_code([&] { files.close_all(kWhere); }), code::kWriteProtected);
    EXPECT_EQ(failure_code([&] { files.open("NEW.DEF", 2, kWhere); }), code::kWriteProtected);
    EXPECT_EQ(failure_code([&] { files.remove("NOVASYS.DEF", kWhere); }), code::kWriteProtected);
    EXPECT_EQ(read_bytes(dir / "NOVASYS.DEF"), kOldPage);
    EXPECT_EQ(entries_of(dir.path()), std::set<std::string>{"NOVASYS.DEF"});
    return;
  }
  GTEST_SKIP() << "no file system here takes the immutable flag";
}

// A file written back byte for byte as it stands is not replaced (no sync,
// no new inode); one byte more and it is.
TEST(DosFilesSave, AFileWrittenBackUnchangedIsLeftAlone) {
  TempDir dir;
  write_bytes(dir / "A.TXT", "one\r\ntwo\r\n");
  const auto inode = [&] {
    struct stat st {};
    ::stat((dir / "A.TXT").c_str(), &st);
    return st.st_ino;
  };
  const ino_t before = inode();
  FailingHostFs host;
  DosFiles files({{'A', dir.str()}}, host);
  const auto write_back = [&](std::initializer_list<const char*> lines) {
    files.open("A.TXT", 1, kWhere);
    for (const char* line : lines) files.write_line(1, line, kWhere);
    files.close_all(kWhere);
  };
  write_back({"one", "two"});
  EXPECT_EQ(host.calls(HostOp::RenamePath), 0);
  EXPECT_EQ(inode(), before);
  write_back({"one", "two", ""});
  EXPECT_EQ(host.calls(HostOp::RenamePath), 1);
  EXPECT_EQ(read_bytes(dir / "A.TXT"), "one\r\ntwo\r\n\r\n");
}

// Files created behind the caller: in the order asked, every other call
// waiting for them, a file that is there left as it is; the first failure
// ends the creating and is thrown once, or goes with abandoned work.
std::string numbered(int n) { return "0000000" + std::to_string(n) + ".B98"; }

TEST(DosFilesBehind, CreatesInOrderAndEveryOtherCallWaitsForThem) {
  TempDir dir;
  write_bytes(dir / numbered(5), "kept\r\n");
  DosFiles files({{'A', dir.str()}});
  for (int n = 1; n <= 9; ++n) files.create_behind(dir.str(), numbered(n), kWhere);
  EXPECT_TRUE(files.exists(numbered(9), kWhere));
  files.settle_behind();
  EXPECT_EQ(entries_of(dir.path()).size(), 9u);
  EXPECT_EQ(read_bytes(dir / numbered(1)), "");
  EXPECT_EQ(read_bytes(dir / numbered(5)), "kept\r\n");
}

TEST(DosFilesBehind, TheFirstFailureEndsTheCreatingAndIsThrownOnce) {
  TempDir dir;
  FailingHostFs host;
  host.fail(HostOp::CreateEmpty, 3, ENOSPC);
  DosFiles files({{'A', dir.str()}}, host);
  for (int n = 1; n <= 9; ++n) files.create_behind(dir.str(), numbered(n), kWhere);
  // A call that is not the settling waits, but leaves the failure to it.
  EXPECT_FALSE(files.exists(numbered(3), kWhere));
  EXPECT_TRUE(files.behind_failed());
  EXPECT_EQ(failure_code([&] { files.settle_behind(); }), code::kDiskFull);
  EXPECT_EQ(failure_code([&] { files.settle_behind(); }), 0);
  EXPECT_EQ(entries_of(dir.path()), (std::set<std::string>{numbered(1), numbered(2)}));

  host.fail(HostOp::CreateEmpty, 1, EROFS);
  files.create_behind(dir.str(), numbered(7), kWhere);
  files.abandon_all();
  EXPECT_FALSE(files.behind_failed());
  EXPECT_EQ(failure_code([&] { files.settle_behind(); }), 0);
}

// A file made unnamed ahead is what the create names: no other is made, a
// file that came meanwhile is kept, and a naming the host will not do (no
// /proc) falls back to a create, while a full disk is the create's failure.
TEST(DosFilesBehind, AFileMadeUnnamedAheadIsNamedOrCreatedAnew) {
  TempDir dir;
  const int dir_fd = ::open(dir.str().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(dir_fd, 0);
  if (!UnnamedFile::make(dir_fd, nullptr)) {
    ::close(dir_fd);
    GTEST_SKIP() << "no unnamed files on this file system";
  }
  write_bytes(dir / numbered(2), "kept\r\n");
  const struct {
    int naming_errno;  // of the naming, 0 when it succeeds
    int code;          // the failure settling throws
    bool made;
    int creates;  // create_empty and name_file calls
  } cases[] = {{0, 0, true, 1}, {ENOENT, 0, true, 2}, {ENOSPC, code::kDiskFull, false, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.naming_errno);
    FailingHostFs host;
    host.fail(HostOp::CreateEmpty, c.naming_errno != 0 ? 1 : 0, c.naming_errno);
    DosFiles files({{'A', dir.str()}}, host);
    auto count = std::make_shared<std::atomic<int>>(0);
    files.create_behind(dir.str(), numbered(1), kWhere, UnnamedFile::make(dir_fd, count));
    EXPECT_EQ(failure_code([&] { files.settle_behind(); }), c.code);
    EXPECT_EQ(fs::exists(dir / numbered(1)), c.made);
    EXPECT_EQ(host.calls(HostOp::CreateEmpty), c.creates);
    EXPECT_EQ(*count, 0);  // closed once named or given up
    if (c.made) {
      EXPECT_EQ(read_bytes(dir / numbered(1)), "");
    }
    files.create_behind(dir.str(), numbered(2), kWhere, UnnamedFile::make(dir_fd, count));
    files.settle_behind();
    EXPECT_EQ(read_bytes(dir / numbered(2)), "kept\r\n");
    EXPECT_EQ(entries_of(dir.path()).size(), c.made ? 2u : 1u);
    fs::remove(dir / numbered(1));
  }
  ::close(dir_fd);
}

}  // namespace
}  // namespace kartello
