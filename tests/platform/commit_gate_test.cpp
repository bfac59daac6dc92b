#include "platform/commit_gate.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <string>
#include <vector>

#include "platform/deck_lock.h"
#include "support/deck_holder.h"
#include "support/program.h"

namespace kartello {
namespace {

using testing::hold_in_child;
using testing::Holding;
using testing::TempDir;
using namespace std::chrono_literals;

// A reader waits for the renames of a writer that runs, however long they
// take beyond its patience, and then reads.
TEST(GateForReading, WaitsForTheRenamesOfARunningWriter) {
  TempDir dir;
  const auto start = std::chrono::steady_clock::now();
  const pid_t writer = hold_in_child(dir.path(), Holding::Renames, 300ms);
  ASSERT_GT(writer, 0);
  EXPECT_TRUE(gate_for_reading(dir.str(), 1, 20ms)->held());
  EXPECT_GE(std::chrono::steady_clock::now() - start, 300ms);
  ::waitpid(writer, nullptr, 0);
}

// A writer stopped (^Z) in the middle of its renames would keep a reader
// waiting for as long as it stays stopped: after its patience the reader
// gives up, naming the writer, instead of hanging without a word.
TEST(GateForReading, NamesAWriterStoppedInItsRenames) {
  TempDir dir;
  const pid_t writer = hold_in_child(dir.path(), Holding::Renames);
  ASSERT_GT(writer, 0);
  ::kill(writer, SIGSTOP);
  ::waitpid(writer, nullptr, WUNTRACED);
  auto reading = std::async(std::launch::async, [&] {
    try {
      gate_for_reading(dir.str(), 1, 50ms);
      return std::string("read beside a change in progress");
    } catch (const DeckBusy& busy) {
      return busy.holder.pid == writer && busy.holder.stopped ? std::string("named")
                                                              : std::string(busy.what());
    }
  });
  const bool ended = reading.wait_for(10s) == std::future_status::ready;
  // Killed, the writer lets a reader that still waits go on.
  ::kill(writer, SIGKILL);
  ::waitpid(writer, nullptr, 0);
  ASSERT_TRUE(ended) << "the reader still waits for a stopped writer";
  EXPECT_EQ(reading.get(), "named");
}

// The renames of a commit wait for a reader, however long it reads (one
// stalled by its output, as `export | less`); after a second they say whom
// they wait for, once, instead of hanging without a word. A brief reader
// is waited for silently.
TEST(CommitGate, RenamesThatWaitForAReaderNameIt) {
  TempDir dir;
  std::vector<std::string> told;
  CommitGate::set_wait_notice([&](const std::string& message) { told.push_back(message); });
  const pid_t brief = hold_in_child(dir.path(), Holding::Reading, 100ms);
  ASSERT_GT(brief, 0);
  EXPECT_TRUE(CommitGate(dir.str(), CommitGate::Side::Renames).held());
  EXPECT_TRUE(told.empty()) << told.front();
  ::waitpid(brief, nullptr, 0);

  const pid_t stalled = hold_in_child(dir.path(), Holding::Reading, 1500ms);
  ASSERT_GT(stalled, 0);
  EXPECT_TRUE(CommitGate(dir.str(), CommitGate::Side::Renames).held());
  ::waitpid(stalled, nullptr, 0);
  CommitGate::set_wait_notice(nullptr);
  ASSERT_EQ(told.size(), 1u);
  EXPECT_NE(told[0].find("waiting for process " + std::to_string(stalled)), std::string::npos)
      << told[0];
  EXPECT_NE(told[0].find("to finish reading " + dir.str()), std::string::npos) << told[0];
}

}  // namespace
}  // namespace kartello
