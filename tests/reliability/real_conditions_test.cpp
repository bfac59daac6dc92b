// Every save path on the real conditions a user meets: a full disk (its
// blocks, and separately its inodes), a read-only mount, an immutable file.
// Each run keeps every file old or new, shows the error route's message
// whenever the new content is not there, and leaves no temporary file. Where
// the machine does not allow a condition (no root, no mounts), it is skipped
// with a message.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <iostream>
#include <memory>
#include <optional>

#include "reliability/save_paths.h"
#include "support/host_conditions.h"
#include "support/program.h"

namespace kartello::testing {
namespace {

// Creates empty files in `dir` until the disk has no inode left.
void fill_inodes(const fs::path& dir) {
  for (int i = 0;; ++i) {
    const int fd = ::open((dir / ("filler" + std::to_string(i))).c_str(),
                          O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) {
      ASSERT_EQ(errno, ENOSPC);
      return;
    }
    ::close(fd);
  }
}

// A condition set up around a deck: where the program runs, where the deck's
// files are to be looked at, and the guards that undo it.
struct DiskSetup {
  fs::path run_in;
  fs::path deck;
  std::unique_ptr<Mount> mount;
  std::vector<std::unique_ptr<Immutable>> immutable;
  std::string skipped;  // why the machine does not allow it
};

using Prepare = void (*)(const fs::path& root, const SavePath& path, DiskSetup& setup);

void full_blocks(const fs::path& root, const SavePath& path, DiskSetup& setup) {
  const fs::path disk = root / "disk";
  fs::create_directory(disk);
  setup.mount = std::make_unique<Mount>(disk);
  if (!setup.mount->tmpfs("size=1m")) {
    setup.skipped = std::string("no tmpfs mount: ") + std::strerror(errno);
    return;
  }
  setup.run_in = setup.deck = disk / "work";
  fs::create_directory(setup.deck);
  lay_out_deck(setup.deck, path);
  fill_blocks(disk / "filler");
}

void full_inodes(const fs::path& root, const SavePath& path, DiskSetup& setup) {
  const fs::path disk = root / "disk";
  fs::create_directory(disk);
  setup.mount = std::make_unique<Mount>(disk);
  if (!setup.mount->tmpfs("size=4m,nr_inodes=64")) {
    setup.skipped = std::string("no tmpfs mount: ") + std::strerror(errno);
    return;
  }
  setup.run_in = setup.deck = disk / "work";
  fs::create_directory(setup.deck);
  lay_out_deck(setup.deck, path);
  fill_inodes(disk);
}

void read_only(const fs::path& root, const SavePath& path, DiskSetup& setup) {
  setup.deck = root / "source";
  setup.run_in = root / "disk";
  fs::create_directory(setup.deck);
  fs::create_directory(setup.run_in);
  lay_out_deck(setup.deck, path);
  setup.mount = std::make_unique<Mount>(setup.run_in);
  if (!setup.mount->read_only_bind(setup.deck)) {
    setup.skipped = std::string("no read-only bind mount: ") + std::strerror(errno);
  }
}

// The files the path changes made immutable; a path that only creates files
// gets its directory made immutable instead.
void immutable(const fs::path& root, const SavePath& path, DiskSetup& setup) {
  setup.run_in = setup.deck = root / "work";
  fs::create_directory(setup.deck);
  lay_out_deck(setup.deck, path);
  std::vector<fs::path> targets;
  for (const std::string& name : path.changes) {
    if (fs::exists(setup.deck / name)) targets.push_back(setup.deck / name);
  }
  if (targets.empty()) targets.push_back(setup.deck);
  for (const fs::path& target : targets) {
    setup.immutable.push_back(std::make_unique<Immutable>(target));
    if (!setup.immutable.back()->set()) {
      setup.skipped = "the immutable flag is refused here";
      return;
    }
  }
}

struct Condition {
  const char* name;
  Prepare prepare;
};

TEST(RealConditions, EverySavePathOnAFullReadOnlyOrImmutableDiskKeepsEachFileOldOrNew) {
  if (::geteuid() != 0) GTEST_SKIP() << "mounts and the immutable flag need root";
  const Condition conditions[] = {
      {"full disk (blocks)", full_blocks},
      {"full disk (inodes)", full_inodes},
      {"read-only mount", read_only},
      {"immutable file", immutable},
  };
  std::vector<std::string> skipped;
  for (const Condition& condition : conditions) {
    SCOPED_TRACE(condition.name);
    int refused = 0;
    std::vector<std::string> saved;
    for (const SavePath& path : save_paths()) {
      SCOPED_TRACE(path.name);
      TempDir clean;
      lay_out_deck(clean.path(), path);
      const FileContents before = files_under(clean.path());
      const PathRun reference = run_path(path, clean.path(), real_host_fs(), 1000);
      const FileContents after = files_under(clean.path());

      TempDir root;
      std::optional<DiskSetup> setup(std::in_place);
      condition.prepare(root.path(), path, *setup);
      if (!setup->skipped.empty()) {
        skipped.push_back(std::string(condition.name) + ": " + setup->skipped);
        break;
      }
      const PathRun run = run_path(path, setup->run_in, real_host_fs(), reference.errors_seen);
      // The files are looked at before the guards go (a tmpfs takes them
      // along).
      const FileContents now = files_under(setup->deck);
      const std::vector<std::string> temps = temp_files_under(setup->deck);
      setup.reset();
      EXPECT_EQ(listed(torn_files(now, before, after)), "") << run.screen;
      EXPECT_EQ(listed(temps), "");
      const std::vector<std::string> old = not_new_files(now, after);
      if (old.empty()) {
        saved.push_back(path.name);
      } else {
        ++refused;
        EXPECT_TRUE(run.failed_visibly) << listed(old) << " kept the old content unseen:\n"
                                        << run.screen;
      }
    }
    std::cout << "[ disks    ] " << condition.name << ": " << refused
              << " save paths refused with their error; saved: " << listed(saved) << "\n";
  }
  if (!skipped.empty()) GTEST_SKIP() << listed(skipped);
}

}  // namespace
}  // namespace kartello::testing
