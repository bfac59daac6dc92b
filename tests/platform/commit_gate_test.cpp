#include "platform/commit_gate.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <future>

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

}  // namespace
}  // namespace kartello
