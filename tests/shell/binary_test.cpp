// The kartello program as a user starts it: flags, dumps and exit codes.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>

#include "support/program.h"

namespace kartello::testing {
namespace {

struct Result {
  int exit_code;
  std::string output;  // standard output and standard error
};

// Runs the program in `dir` with `args` (already quoted for the shell), with
// no display and standard input not a terminal.
Result kartello(const TempDir& dir, const std::string& args) {
  const std::string command = "cd '" + dir.str() + "' && env -u DISPLAY -u WAYLAND_DISPLAY '" +
                              std::string(KARTELLO_BINARY) + "' " + args + " </dev/null 2>&1";
  Result result{-1, {}};
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return result;
  char buffer[4096];
  std::size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) result.output.append(buffer, n);
  const int status = ::pclose(pipe);
  result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

TEST(Binary, HeadlessRunWritesItsDumps) {
  TempDir dir;
  const Result r = kartello(dir, "--headless --keys 1 --dump-text - --screenshot shot.png");
  EXPECT_EQ(r.exit_code, 0) << r.output;
  EXPECT_EQ(r.output.substr(0, r.output.find('\n')),
            "□□□Kartello□□□    Version 4.00  Kartello for Linux");
  const std::string png = read_bytes(dir / "shot.png");
  ASSERT_GT(png.size(), 8u);
  EXPECT_EQ(png.substr(1, 3), "PNG");
  EXPECT_EQ(read_bytes(dir / "NOVASYS.DEF"), reset_settings_bytes());
}

TEST(Binary, KeyScriptFromAFileAndTheProgramsOwnEnd) {
  TempDir dir;
  prepare_workdir(dir.path());
  write_bytes(dir / "keys.txt", "1\n1\t{ESC}\n9");
  const Result r = kartello(dir, "--headless --keys-file keys.txt --dump-text screen.txt");
  EXPECT_EQ(r.exit_code, 0) << r.output;
  EXPECT_TRUE(fs::exists(dir / "screen.txt"));
  EXPECT_EQ(read_bytes(dir / "00000001.B98").size(), 44u);
}

TEST(Binary, MistakesGiveAMessageAndAFailingExitCode) {
  TempDir dir;
  const Result bad_key = kartello(dir, "--headless --keys '{NOPE}'");
  EXPECT_NE(bad_key.exit_code, 0);
  EXPECT_NE(bad_key.output.find("NOPE"), std::string::npos) << bad_key.output;
  const Result bad_flag = kartello(dir, "--frobnicate");
  EXPECT_EQ(bad_flag.exit_code, 2);
  EXPECT_NE(bad_flag.output.find("usage:"), std::string::npos) << bad_flag.output;
  const Result no_screen = kartello(dir, "");
  EXPECT_NE(no_screen.exit_code, 0);
  EXPECT_NE(no_screen.output.find("--headless"), std::string::npos) << no_screen.output;
  EXPECT_FALSE(fs::exists(dir / "NOVASYS.DEF")) << "nothing runs without a screen";
}

}  // namespace
}  // namespace kartello::testing
