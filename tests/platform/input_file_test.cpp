#include "platform/input_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <string>

namespace kartello {
namespace {

// A terminal ends its input once for each Ctrl+D: a read after that end
// would wait for more typing. So the end, once read, stays the end, and an
// import typed in and ended with one Ctrl+D goes on at once.
TEST(InputFile, TheEndOfATerminalsInputIsReadOnce) {
  const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(master, 0);
  ASSERT_EQ(::grantpt(master), 0);
  ASSERT_EQ(::unlockpt(master), 0);
  const std::string terminal = ::ptsname(master);
  InputFile input(terminal);
  termios modes{};
  ASSERT_EQ(::tcgetattr(master, &modes), 0);
  const char end_of_input = static_cast<char>(modes.c_cc[VEOF]);
  const std::string typed = std::string("page,row 1\n7,typed\n") + end_of_input;
  ASSERT_EQ(::write(master, typed.data(), typed.size()), static_cast<ssize_t>(typed.size()));

  std::string got;
  auto reading = std::async(std::launch::async, [&] {
    char buffer[256];
    for (std::size_t n; (n = input.read(buffer, sizeof buffer)) > 0;) got.append(buffer, n);
    // Whoever asks again (a second pass over the input's start) gets the
    // end, not a wait.
    return input.read(buffer, sizeof buffer);
  });
  const bool ended = reading.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
  if (!ended) {
    // Let the waiting read go.
    const std::string more = std::string(1, end_of_input);
    static_cast<void>(::write(master, more.data(), more.size()));
  }
  EXPECT_TRUE(ended) << "a second read after the end waits for more typing";
  EXPECT_EQ(reading.get(), 0u);
  EXPECT_EQ(got, "page,row 1\n7,typed\n");
  ::close(master);
}

}  // namespace
}  // namespace kartello
