// The key check of work loops against the paced poll of loops that wait for
// the user, in the real terminal backend on a pseudo-terminal: a scan or a
// print run checks the keyboard once per card, so 100,000 checks must take
// well under a second, while 1,000 paced polls take about a second.
#include <benchmark/benchmark.h>
#include <poll.h>
#include <pty.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <thread>

#include "platform/console.h"
#include "platform/font.h"
#include "platform/terminal/terminal_backend.h"

namespace kartello {
namespace {

// Standard input and output on a pseudo-terminal of 80x25 for as long as it
// lives, with everything the program writes to it read away.
class PseudoTerminal {
 public:
  PseudoTerminal() {
    winsize size{};
    size.ws_row = 25;
    size.ws_col = 80;
    if (openpty(&master_, &slave_, nullptr, nullptr, &size) != 0) std::abort();
    saved_in_ = dup(STDIN_FILENO);
    saved_out_ = dup(STDOUT_FILENO);
    dup2(slave_, STDIN_FILENO);
    dup2(slave_, STDOUT_FILENO);
    setenv("TERM", "xterm-256color", 1);
    drain_ = std::thread([this] {
      char buffer[4096];
      while (!done_) {
        pollfd fd{master_, POLLIN, 0};
        if (poll(&fd, 1, 20) > 0 && read(master_, buffer, sizeof buffer) <= 0) break;
      }
    });
  }
  ~PseudoTerminal() {
    dup2(saved_out_, STDOUT_FILENO);
    dup2(saved_in_, STDIN_FILENO);
    done_ = true;
    drain_.join();
    for (int fd : {saved_in_, saved_out_, slave_, master_}) close(fd);
  }

 private:
  int master_ = -1, slave_ = -1, saved_in_ = -1, saved_out_ = -1;
  std::atomic<bool> done_{false};
  std::thread drain_;
};

void BM_WorkLoopCheckOnTheTerminal(benchmark::State& state) {
  const int checks = static_cast<int>(state.range(0));
  PseudoTerminal terminal;
  {
    std::unique_ptr<Backend> backend = make_terminal_backend(TerminalOptions{});
    static Font font;  // opened once, as the program opens it
    Console con(*backend, font);
    for (auto _ : state) {
      for (int i = 0; i < checks; ++i) benchmark::DoNotOptimize(con.check_key());
    }
  }
  state.SetItemsProcessed(state.iterations() * checks);
}
BENCHMARK(BM_WorkLoopCheckOnTheTerminal)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(3);

// The rival: the poll of a loop that waits for the user, paced to about one
// a millisecond so that an idle screen costs no processor time.
void BM_PacedPollOnTheTerminal(benchmark::State& state) {
  const int polls = static_cast<int>(state.range(0));
  PseudoTerminal terminal;
  {
    std::unique_ptr<Backend> backend = make_terminal_backend(TerminalOptions{});
    static Font font;  // opened once, as the program opens it
    Console con(*backend, font);
    for (auto _ : state) {
      for (int i = 0; i < polls; ++i) benchmark::DoNotOptimize(con.poll_key());
    }
  }
  state.SetItemsProcessed(state.iterations() * polls);
}
BENCHMARK(BM_PacedPollOnTheTerminal)->Arg(1000)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
}  // namespace kartello
