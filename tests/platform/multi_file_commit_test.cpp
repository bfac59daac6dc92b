#include "platform/multi_file_commit.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <map>
#include <thread>
#include <utility>

#include "platform/commit_gate.h"
#include "platform/deck_lock.h"
#include "platform/failing_host_fs.h"
#include "support/deck_holder.h"
#include "support/program.h"

namespace kartello {
namespace {

using testing::entries_of;
using testing::FailingHostFs;
using testing::hold_in_child;
using testing::HostOp;
using testing::read_bytes;
using testing::TempDir;
using testing::write_bytes;
namespace fs = std::filesystem;

constexpr int kAt = 1;  // the location the tests pass

using Files = std::map<std::string, std::string>;

// Every file of `dir` (hidden ones too) and its bytes.
Files files_of(const fs::path& dir) {
  Files files;
  for (const auto& entry : fs::directory_iterator(dir)) {
    if (entry.is_regular_file()) files[entry.path().filename().string()] = read_bytes(entry.path());
  }
  return files;
}

// The cards of a deck before and after a change of four files, one of them
// new and one staged twice.
const Files kBefore = {{"00000001.B98", "old one\r\n"},
                       {"00000002.B98", "old two\r\n"},
                       {"KEMO_DAT.DEF", " 2 \r\n 1 \r\n"}};
const Files kAfter = {{"00000001.B98", "new one\r\n"},
                      {"00000002.B98", "old two\r\n"},
                      {"00000003.B98", "new three\r\n"},
                      {"KEMO_DAT.DEF", " 3 \r\n 1 \r\n"}};

void lay_out(const fs::path& dir, const Files& files) {
  for (const auto& [name, bytes] : files) write_bytes(dir / name, bytes);
}

void change(const fs::path& dir, HostFs& host) {
  MultiFileCommit commit(dir.string(), host);
  commit.stage("00000001.B98", "first try\r\n", kAt);
  commit.stage("00000003.B98", "new three\r\n", kAt);
  commit.stage("00000001.B98", "new one\r\n", kAt);
  commit.stage("KEMO_DAT.DEF", " 3 \r\n 1 \r\n", kAt);
  commit.commit(kAt);
}

// The deck's own files, without the rename lock that stays.
Files deck_files(const fs::path& dir) {
  Files files = files_of(dir);
  files.erase(CommitGate::kLockName);
  return files;
}

TEST(MultiFileCommit, MakesEveryFileNewAndLeavesNothingBehind) {
  TempDir dir;
  lay_out(dir.path(), kBefore);
  fs::permissions(dir / "00000001.B98", fs::perms::owner_read | fs::perms::owner_write);
  change(dir.path(), real_host_fs());
  EXPECT_EQ(deck_files(dir.path()), kAfter);
  EXPECT_EQ(fs::status(dir / "00000001.B98").permissions(),
            fs::perms::owner_read | fs::perms::owner_write);
}

// A file staged for a name that holds nothing gets a new file's bits at
// its creation; one that may replace a file takes that file's bits.
TEST(MultiFileCommit, StagedFilesGetTheBitsOfWhatTheyReplaceOrOfANewFile) {
  using Target = MultiFileCommit::Target;
  struct Case {
    Target target;
    int existing_mode;  // -1: no file yet
    int umask;
    int expected;
  };
  const Case cases[] = {
      {Target::Missing, -1, 022, 0644},    {Target::Missing, -1, 077, 0600},
      {Target::MayExist, -1, 027, 0640},   {Target::MayExist, 0600, 022, 0600},
      {Target::MayExist, 0664, 077, 0664},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << std::oct << c.existing_mode << " umask " << c.umask);
    TempDir dir;
    const fs::path page = dir / "00000001.B98";
    if (c.existing_mode >= 0) {
      write_bytes(page, "old\r\n");
      ASSERT_EQ(::chmod(page.c_str(), static_cast<mode_t>(c.existing_mode)), 0);
    }
    const mode_t old_umask = ::umask(static_cast<mode_t>(c.umask));
    {
      MultiFileCommit commit(dir.str());
      commit.stage("00000001.B98", "new\r\n", kAt, c.target);
      commit.commit(kAt);
    }
    ::umask(old_umask);
    EXPECT_EQ(read_bytes(page), "new\r\n");
    EXPECT_EQ(static_cast<int>(fs::status(page).permissions()), c.expected);
  }
}

// A kill right after any one call of the change, then the next start's
// recovery: the deck is wholly old or wholly new, with nothing left over.
TEST(MultiFileCommit, AKillAfterAnyCallAndTheNextStartLeaveTheDeckWhollyOldOrNew) {
  const HostOp ops[] = {HostOp::CreateEmpty, HostOp::CreateTemp, HostOp::WriteAll,
                        HostOp::Sync,        HostOp::CloseFd,    HostOp::RenamePath,
                        HostOp::SyncDir,     HostOp::UnlinkPath};
  int old_ones = 0;
  int new_ones = 0;
  for (const HostOp op : ops) {
    for (int nth = 1;; ++nth) {
      SCOPED_TRACE("after call " + std::to_string(nth) + " of op " +
                   std::to_string(static_cast<int>(op)));
      TempDir dir;
      lay_out(dir.path(), kBefore);
      FailingHostFs host;
      int seen = 0;
      std::optional<TempDir> killed;
      host.after_each(op, [&] {
        if (++seen != nth) return;
        // The disk as a kill now leaves it.
        killed.emplace();
        for (const auto& [name, bytes] : files_of(dir.path()))
          write_bytes(killed->path() / name, bytes);
      });
      change(dir.path(), host);
      ASSERT_EQ(deck_files(dir.path()), kAfter);
      if (!killed) break;
      const JournalRecovery recovery = recover_journal(killed->str(), kAt);
      EXPECT_TRUE(recovery.not_restored.empty());
      const Files now = deck_files(killed->path());
      if (now == kBefore) {
        ++old_ones;
      } else {
        EXPECT_EQ(now, kAfter);
        ++new_ones;
      }
      ASSERT_LT(nth, 100);
    }
  }
  // Kills before the journal and kills after it were both tried.
  EXPECT_GT(old_ones, 0);
  EXPECT_GT(new_ones, 0);
}

TEST(MultiFileCommit, AFullDiskWhileStagingLeavesTheDeckAsItWas) {
  for (const HostOp op : {HostOp::WriteAll, HostOp::Sync, HostOp::CreateTemp}) {
    for (int nth = 1; nth <= 4; ++nth) {
      TempDir dir;
      lay_out(dir.path(), kBefore);
      FailingHostFs host;
      host.fail(op, nth, ENOSPC);
      try {
        change(dir.path(), host);
        ADD_FAILURE() << "no failure for call " << nth;
      } catch (const Failure& failure) {
        EXPECT_EQ(failure.code(), code::kDiskFull);
      }
      EXPECT_EQ(deck_files(dir.path()), kBefore) << "call " << nth;
    }
  }
}

TEST(MultiFileCommit, AFailureOfTheFirstRenameTakesTheChangeBack) {
  TempDir dir;
  lay_out(dir.path(), kBefore);
  FailingHostFs host;
  // The renames of the staged journal and then of the first file.
  host.fail(HostOp::RenamePath, 2, EPERM);
  EXPECT_THROW(change(dir.path(), host), Failure);
  EXPECT_EQ(deck_files(dir.path()), kBefore);
}

TEST(MultiFileCommit, AFailureOfALaterRenameCompletesTheChangeAtOnce) {
  TempDir dir;
  lay_out(dir.path(), kBefore);
  FailingHostFs host;
  host.fail(HostOp::RenamePath, 3, EIO);
  change(dir.path(), host);
  EXPECT_EQ(deck_files(dir.path()), kAfter);
}

// Enough files for several batches of syncs and a journal written in
// several pieces: all of them come, or none.
TEST(MultiFileCommit, ManyFilesComeTogetherOrNotAtAll) {
  constexpr int kFiles = 700;
  const auto name_of = [](int n) { return std::to_string(n) + std::string(150, 'x') + ".B98"; };
  const auto stage_all = [&](const fs::path& dir, HostFs& host) {
    MultiFileCommit commit(dir.string(), host);
    for (int n = 0; n < kFiles; ++n) commit.stage(name_of(n), "card " + std::to_string(n), kAt);
    commit.commit(kAt);
  };
  Files after;
  for (int n = 0; n < kFiles; ++n) after[name_of(n)] = "card " + std::to_string(n);
  {
    // A failed sync in the second batch: nothing changes, nothing is left.
    TempDir dir;
    FailingHostFs host;
    host.fail(HostOp::Sync, 400, EIO);
    EXPECT_THROW(stage_all(dir.path(), host), Failure);
    EXPECT_TRUE(deck_files(dir.path()).empty());
  }
  {
    // A full disk at an early write: the threads' failure stops the
    // staging before the last file, and nothing is left.
    TempDir dir;
    FailingHostFs host;
    host.fail(HostOp::WriteAll, 10, ENOSPC);
    int staged = 0;
    try {
      MultiFileCommit commit(dir.str(), host);
      for (int n = 0; n < kFiles; ++n, ++staged) {
        commit.stage(name_of(n), "card " + std::to_string(n), kAt);
      }
      commit.commit(kAt);
      ADD_FAILURE() << "no failure";
    } catch (const Failure& failure) {
      EXPECT_EQ(failure.code(), code::kDiskFull);
    }
    EXPECT_LT(staged, kFiles);
    EXPECT_TRUE(deck_files(dir.path()).empty());
  }
  {
    // A kill right after the journal is in place: the next start makes all
    // of them.
    TempDir dir;
    TempDir killed;
    FailingHostFs host;
    bool taken = false;
    host.after_each(HostOp::RenamePath, [&] {
      if (std::exchange(taken, true)) return;
      for (const auto& [name, bytes] : files_of(dir.path())) write_bytes(killed / name, bytes);
    });
    stage_all(dir.path(), host);
    EXPECT_EQ(deck_files(dir.path()), after);
    EXPECT_GT(read_bytes(killed / MultiFileCommit::kJournalName).size(), 100'000u);
    const JournalRecovery recovery = recover_journal(killed.str(), kAt);
    EXPECT_EQ(recovery.outcome, JournalRecovery::Outcome::RolledForward);
    EXPECT_EQ(recovery.renamed, static_cast<std::size_t>(kFiles));
    EXPECT_EQ(deck_files(killed.path()), after);
  }
}

// Files larger than what may wait for the writers at once come one after
// another, each whole.
TEST(MultiFileCommit, LargeFilesWaitForRoomAndComeWhole) {
  TempDir dir;
  Files after;
  {
    MultiFileCommit commit(dir.str());
    for (int n = 0; n < 3; ++n) {
      const std::string name = std::to_string(n) + ".B98";
      after[name] = std::string(20u << 20, static_cast<char>('a' + n));
      commit.stage(name, after[name], kAt);
    }
    commit.commit(kAt);
  }
  EXPECT_TRUE(deck_files(dir.path()) == after);
}

// A journal as a killed commit leaves it, with the staged files it names.
struct LeftJournal {
  std::string text;
  std::string temp = ".kartello-99999-00000000000000aa.new";
};

LeftJournal whole_journal(const fs::path& dir, const std::string& content) {
  LeftJournal left;
  write_bytes(dir / left.temp, content);
  char crc[9];
  std::snprintf(crc, sizeof crc, "%08x", content_checksum(content));
  std::string body = "kartello journal 1\nR " + std::to_string(content.size()) + " " + crc + " " +
                     left.temp + " 00000001.B98\n";
  std::snprintf(crc, sizeof crc, "%08x", content_checksum(body));
  left.text = body + "E 1 " + crc + "\n";
  return left;
}

// The deck of before, with the whole journal of a killed commit that
// makes page 1 "rolled".
LeftJournal leave_killed_commit(const fs::path& dir) {
  lay_out(dir, kBefore);
  LeftJournal left = whole_journal(dir, "rolled\r\n");
  write_bytes(dir / MultiFileCommit::kJournalName, left.text);
  return left;
}

TEST(RecoverJournal, RollsAWholeJournalForward) {
  TempDir dir;
  const LeftJournal left = leave_killed_commit(dir.path());
  const JournalRecovery recovery = recover_journal(dir.str(), kAt);
  EXPECT_EQ(recovery.outcome, JournalRecovery::Outcome::RolledForward);
  EXPECT_EQ(recovery.renamed, 1u);
  EXPECT_EQ(read_bytes(dir / "00000001.B98"), "rolled\r\n");
  EXPECT_EQ(entries_of(dir.path()).count(MultiFileCommit::kJournalName), 0u);
  EXPECT_EQ(entries_of(dir.path()).count(left.temp), 0u);
}

TEST(RecoverJournal, ATemporaryFileThatIsGoneCountsAsRenamedOnlyWhenItsTargetMatches) {
  for (const bool matches : {true, false}) {
    TempDir dir;
    lay_out(dir.path(), kBefore);
    const LeftJournal left = whole_journal(dir.path(), "rolled\r\n");
    fs::remove(dir / left.temp);
    if (matches) write_bytes(dir / "00000001.B98", "rolled\r\n");
    write_bytes(dir / MultiFileCommit::kJournalName, left.text);
    const JournalRecovery recovery = recover_journal(dir.str(), kAt);
    EXPECT_EQ(recovery.renamed, 0u);
    EXPECT_EQ(recovery.not_restored.size(), matches ? 0u : 1u);
    EXPECT_EQ(entries_of(dir.path()).count(MultiFileCommit::kJournalName), 0u);
  }
}

TEST(RecoverJournal, DiscardsATornJournalWithItsStagedFiles) {
  const auto torn = [](std::string text) {
    const std::string cut = text.substr(0, text.size() - 3);
    std::string flipped = text;
    flipped[25] ^= 1;
    // Also: without its last line end, and a file of no line ends at all
    // (longer than any journal line).
    return std::vector<std::string>{"",
                                    cut,
                                    flipped,
                                    text + "R 1 0 x y\n",
                                    text.substr(0, text.size() - 1),
                                    "kartello journal 1\n" + std::string(200'000, 'R')};
  };
  TempDir probe;
  for (const std::string& text : torn(whole_journal(probe.path(), "rolled\r\n").text)) {
    TempDir dir;
    lay_out(dir.path(), kBefore);
    const LeftJournal left = whole_journal(dir.path(), "rolled\r\n");
    write_bytes(dir / MultiFileCommit::kJournalName, text);
    const JournalRecovery recovery = recover_journal(dir.str(), kAt);
    EXPECT_EQ(recovery.outcome, JournalRecovery::Outcome::Discarded) << text;
    EXPECT_EQ(deck_files(dir.path()), kBefore) << text;
  }
}

TEST(CommitGate, ACommitRenamesOnlyAfterTheReaderIsDone) {
  TempDir dir;
  lay_out(dir.path(), kBefore);
  std::optional<CommitGate> reader(std::in_place, dir.str(), CommitGate::Side::Reader);
  ASSERT_TRUE(reader->held());
  std::atomic<bool> done{false};
  std::thread writer([&] {
    change(dir.path(), real_host_fs());
    done = true;
  });
  // The commit stages and then waits; the reader still sees the old deck.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_FALSE(done);
  EXPECT_EQ(read_bytes(dir / "00000001.B98"), "old one\r\n");
  reader.reset();
  writer.join();
  EXPECT_EQ(deck_files(dir.path()), kAfter);
}

TEST(DeckLock, AnotherProcessIsRefusedAndToldWhoHoldsTheDeck) {
  TempDir dir;
  const pid_t holder = hold_in_child(dir.path());
  ASSERT_GT(holder, 0);
  {
    const DeckLock refused(dir.str(), DeckLock::Wait::No);
    EXPECT_FALSE(refused.held());
    ASSERT_TRUE(refused.holder());
    EXPECT_EQ(refused.holder()->pid, holder);
    EXPECT_FALSE(refused.holder()->stopped);
    EXPECT_THROW(lock_for_writing(dir.str(), DeckLock::Wait::No, kAt), DeckBusy);
  }
  ::kill(holder, SIGSTOP);
  int status = 0;
  ::waitpid(holder, &status, WUNTRACED);
  {
    const DeckLock refused(dir.str(), DeckLock::Wait::No);
    ASSERT_TRUE(refused.holder());
    EXPECT_TRUE(refused.holder()->stopped);
    EXPECT_NE(refused.holder()->description().find(", stopped"), std::string::npos);
  }
  // A killed holder leaves no lock.
  ::kill(holder, SIGKILL);
  ::waitpid(holder, &status, 0);
  const DeckLock taken(dir.str(), DeckLock::Wait::No);
  EXPECT_TRUE(taken.held());
}

TEST(DeckLock, TwoNamesOfOneDirectoryAreOneLockThatNests) {
  TempDir dir;
  fs::create_directory(dir / "deck");
  fs::create_directory_symlink(dir / "deck", dir / "other-name");
  const DeckLock first((dir / "deck").string(), DeckLock::Wait::No);
  const DeckLock second((dir / "other-name").string(), DeckLock::Wait::No);
  EXPECT_TRUE(first.held());
  EXPECT_TRUE(second.held());
}

TEST(DeckLock, TakingTheLockCompletesAJournal) {
  TempDir dir;
  leave_killed_commit(dir.path());
  const auto lock = lock_for_writing(dir.str(), DeckLock::Wait::No, kAt);
  EXPECT_TRUE(lock->held());
  EXPECT_EQ(read_bytes(dir / "00000001.B98"), "rolled\r\n");
}

// A reader beside a killed import reads the deck wholly new: the journal
// its writer left is completed first, as the next writer would.
TEST(GateForReading, CompletesTheJournalOfAKilledWriterFirst) {
  TempDir dir;
  leave_killed_commit(dir.path());
  const auto gate = gate_for_reading(dir.str(), kAt);
  EXPECT_TRUE(gate->held());
  EXPECT_EQ(read_bytes(dir / "00000001.B98"), "rolled\r\n");
  EXPECT_FALSE(fs::exists(dir / MultiFileCommit::kJournalName));
  // The reader let the deck lock go again.
  EXPECT_TRUE(DeckLock(dir.str(), DeckLock::Wait::No).held());
}

// The empty marker of a commit that stages changes nothing a reader sees,
// and is the staging writer's: the reader leaves it.
TEST(GateForReading, LeavesTheMarkerOfAStagingCommitAlone) {
  TempDir dir;
  lay_out(dir.path(), kBefore);
  write_bytes(dir / MultiFileCommit::kJournalName, "");
  const pid_t holder = hold_in_child(dir.path());
  ASSERT_GT(holder, 0);
  EXPECT_TRUE(gate_for_reading(dir.str(), kAt, std::chrono::milliseconds(0))->held());
  EXPECT_TRUE(fs::exists(dir / MultiFileCommit::kJournalName));
  ::kill(holder, SIGKILL);
  ::waitpid(holder, nullptr, 0);
}

// A journal beside a live writer is its own, about to be renamed: the reader
// waits, and names the writer when it does not finish.
TEST(GateForReading, WaitsForALiveWriterAndNamesItWhenItDoesNotFinish) {
  TempDir dir;
  leave_killed_commit(dir.path());
  const pid_t holder = hold_in_child(dir.path());
  ASSERT_GT(holder, 0);
  try {
    gate_for_reading(dir.str(), kAt, std::chrono::milliseconds(50));
    ADD_FAILURE() << "a reader went on beside a change in progress";
  } catch (const DeckBusy& busy) {
    EXPECT_EQ(busy.holder.pid, holder);
    EXPECT_NE(std::string(busy.what()).find("middle of a change"), std::string::npos);
  }
  EXPECT_EQ(read_bytes(dir / "00000001.B98"), "old one\r\n");
  // Killed, the writer leaves its journal to the reader.
  ::kill(holder, SIGKILL);
  ::waitpid(holder, nullptr, 0);
  EXPECT_TRUE(gate_for_reading(dir.str(), kAt)->held());
  EXPECT_EQ(read_bytes(dir / "00000001.B98"), "rolled\r\n");
}

}  // namespace
}  // namespace kartello
