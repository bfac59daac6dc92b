#pragma once
// Starting the real program and helper programs (Xvfb, xwd) from tests.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace kartello::testing {

// Where the standard error of a child goes: the test's own, or nowhere.
enum class ChildStderr { Kept, Dropped };

// A program started with extra environment variables in a working
// directory, its standard output into a file when one is given. Killed and
// reaped when the object goes, unless it has ended.
class ChildProcess {
 public:
  ChildProcess(const std::vector<std::string>& argv, const std::vector<std::string>& env,
               const std::filesystem::path& workdir, const std::filesystem::path& stdout_file = {},
               int keep_fd = -1, ChildStderr stderr_to = ChildStderr::Kept);
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // Waits up to `timeout` for the end, looking every `step`; the exit status
  // (128 + the signal for a killed one), or -1 when it is still running.
  int wait_for(std::chrono::microseconds timeout,
               std::chrono::microseconds step = std::chrono::milliseconds(10));
  void terminate();  // SIGTERM
  void kill();       // SIGKILL
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
  bool ended_ = false;
  int status_ = 0;
};

// True when `program` is found on PATH.
bool have_program(const std::string& program);

// Runs a program to its end and returns its exit status.
int run_to_end(const std::vector<std::string>& argv, const std::vector<std::string>& env,
               const std::filesystem::path& workdir, const std::filesystem::path& stdout_file = {});

inline ChildProcess::ChildProcess(const std::vector<std::string>& argv,
                                  const std::vector<std::string>& env,
                                  const std::filesystem::path& workdir,
                                  const std::filesystem::path& stdout_file, int keep_fd,
                                  ChildStderr stderr_to) {
  // Everything the child needs is prepared before fork.
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_ = fork();
  if (pid_ != 0) return;
  if (chdir(workdir.c_str()) != 0) _exit(126);
  for (const std::string& e : env) putenv(const_cast<char*>(e.c_str()));
  if (!stdout_file.empty()) {
    const int fd = open(stdout_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) _exit(126);
    dup2(fd, STDOUT_FILENO);
    close(fd);
  }
  // Standard input is no terminal, so that nothing is read from the tester's.
  const int null_fd = open("/dev/null", O_RDWR);
  if (null_fd >= 0) dup2(null_fd, STDIN_FILENO);
  if (null_fd >= 0 && stderr_to == ChildStderr::Dropped) dup2(null_fd, STDERR_FILENO);
  for (int fd = 3; fd < 256; ++fd) {
    if (fd != keep_fd) close(fd);
  }
  execvp(args[0], args.data());
  _exit(127);
}

inline ChildProcess::~ChildProcess() {
  if (pid_ > 0 && !ended_) {
    ::kill(pid_, SIGKILL);
    waitpid(pid_, &status_, 0);
  }
}

inline int ChildProcess::wait_for(std::chrono::microseconds timeout,
                                  std::chrono::microseconds step) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!ended_) {
    const pid_t got = waitpid(pid_, &status_, WNOHANG);
    if (got == pid_) {
      ended_ = true;
      break;
    }
    if (std::chrono::steady_clock::now() >= deadline) return -1;
    std::this_thread::sleep_for(step);
  }
  return WIFEXITED(status_) ? WEXITSTATUS(status_) : 128 + WTERMSIG(status_);
}

inline void ChildProcess::terminate() {
  if (pid_ > 0 && !ended_) ::kill(pid_, SIGTERM);
}

inline void ChildProcess::kill() {
  if (pid_ > 0 && !ended_) ::kill(pid_, SIGKILL);
}

inline bool have_program(const std::string& program) {
  const char* path = std::getenv("PATH");
  std::stringstream dirs(path ? path : "/usr/bin:/bin");
  std::string dir;
  while (std::getline(dirs, dir, ':')) {
    if (access((std::filesystem::path(dir) / program).c_str(), X_OK) == 0) return true;
  }
  return false;
}

inline int run_to_end(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                      const std::filesystem::path& workdir,
                      const std::filesystem::path& stdout_file) {
  ChildProcess child(argv, env, workdir, stdout_file);
  return child.wait_for(std::chrono::minutes(2));
}

}  // namespace kartello::testing
