#include "platform/printer.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <utility>
#include <vector>

#include "platform/failure.h"
#include "platform/host_fs.h"
#include "platform/pdf_sheets.h"

extern char** environ;

namespace kartello {

namespace {

// A stall is no network time-out, whatever strerror calls it.
std::string stall_text(int stall_ms) {
  return "took nothing for " + (stall_ms >= 1000 ? std::to_string(stall_ms / 1000) + " seconds"
                                                 : std::to_string(stall_ms) + " ms");
}

constexpr char kFormFeed = 12;

// The words of a command line, split on blanks; no quoting, no shell.
std::vector<std::string> split_command(std::string_view command) {
  std::vector<std::string> words;
  std::string word;
  for (char c : command) {
    if (c == ' ' || c == '\t') {
      if (!word.empty()) words.push_back(std::move(word));
      word.clear();
    } else {
      word += c;
    }
  }
  if (!word.empty()) words.push_back(std::move(word));
  return words;
}

// Whether `fd` is open on a regular file.
bool is_regular(int fd) {
  struct stat info {};
  return ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
}

// Opens the command log for appending; `created` tells whether it is new.
// Only a regular file is a log: a FIFO without a reader would hold the open
// for ever, so it is opened without waiting and, like a device, not used.
int open_command_log(const std::string& path, bool& created) {
  int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  created = false;
  if (fd < 0 && errno == ENOENT) {
    fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_APPEND | O_CLOEXEC, 0666);
    created = fd >= 0;
  }
  if (fd >= 0 && !created) {
    if (!is_regular(fd)) {
      ::close(fd);
      return -1;
    }
    ::fcntl(fd, F_SETFL, O_WRONLY | O_APPEND);
  }
  return fd;
}

// The size of `path` in bytes; 0 when it cannot be read.
long size_of(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return 0;
  return static_cast<long>(info.st_size);
}

// Whether the host path `path`, its links followed, lies in one of `roots`.
bool lies_in(const std::string& path, const std::vector<std::string>& roots, std::string& real) {
  HostFs& host = real_host_fs();
  if (host.resolve(path, real) != 0) return false;
  for (const std::string& root : roots) {
    std::string real_root;
    if (host.resolve(root, real_root) != 0) continue;
    if (real_root == "/" || real == real_root ||
        (real.starts_with(real_root) && real[real_root.size()] == '/')) {
      return true;
    }
  }
  return false;
}

}  // namespace

Printer::Printer(PrinterSink sink) : sink_(std::move(sink)) {
  if (sink_.kind == PrinterSink::Kind::Command) log_size_at_start_ = size_of(sink_.command_log);
}

long Printer::command_log_lines_added() const {
  if (sink_.kind != PrinterSink::Kind::Command) return 0;
  // Read without waiting, and only from a regular file (see open_command_log).
  const int fd = ::open(sink_.command_log.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return 0;
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(fd);
    return 0;
  }
  // A log that was replaced meanwhile is new from its start.
  off_t at = info.st_size >= log_size_at_start_ ? static_cast<off_t>(log_size_at_start_) : 0;
  long lines = 0;
  bool unfinished = false;
  char buffer[4096];
  for (;;) {
    const ssize_t got = ::pread(fd, buffer, sizeof buffer, at);
    if (got <= 0) break;
    for (ssize_t i = 0; i < got; ++i) {
      unfinished = buffer[i] != '\n';
      lines += buffer[i] == '\n';
    }
    at += got;
  }
  ::close(fd);
  return lines + (unfinished ? 1 : 0);
}

Printer::~Printer() { abandon(); }

void Printer::abandon() {
  if (sink_.kind == PrinterSink::Kind::Command) {
    // A run given up may leave the command with half a job: it has the
    // stall time to end on the closed pipe.
    stop_command(CommandEnd::AfterStall);
  } else if (pdf_) {
    pdf_->abandon();
    pdf_.reset();
  } else if (fd_ >= 0) {
    ::close(std::exchange(fd_, -1));
  }
}

bool Printer::started() const { return fd_ >= 0 || pdf_ != nullptr; }

void Printer::line(std::string_view text, int location) {
  if (sink_.kind == PrinterSink::Kind::Pdf) {
    if (!started()) start(location);
    pdf_->line(text, location);
    return;
  }
  std::string bytes(text);
  bytes += "\r\n";
  write(bytes, location);
}

void Printer::form_feed(int location) {
  if (sink_.kind == PrinterSink::Kind::Pdf) {
    if (!started()) start(location);
    pdf_->form_feed(location);
    return;
  }
  write(std::string_view(&kFormFeed, 1), location);
}

void Printer::start(int location) {
  if (sink_.kind != PrinterSink::Kind::Command && !sink_.confined_to.empty()) {
    std::string real;
    if (!lies_in(sink_.target, sink_.confined_to, real)) {
      fail(code::kWriteProtected, location,
           "printer file " + sink_.target + " leads out of the drives, to " + real);
    }
  }
  if (sink_.kind == PrinterSink::Kind::Pdf) {
    pdf_ = std::make_unique<PdfSheets>(sink_.target, location, sink_.stall_ms);
    return;
  }
  if (sink_.kind == PrinterSink::Kind::File) {
    // Opened first as it stands, so that a run which fails knows whether
    // the file was there before it.
    file_created_ = false;
    int error = open_printer_output(sink_.target, O_APPEND, fd_);
    if (error == ENOENT) {
      error = open_printer_output(sink_.target, O_CREAT | O_EXCL | O_APPEND, fd_);
      file_created_ = error == 0;
      // There since, or a link to a file yet to be made: opened as before.
      if (error == EEXIST) error = open_printer_output(sink_.target, O_CREAT | O_APPEND, fd_);
    }
    if (error != 0) {
      fd_ = -1;
      fail(printer_failure_code(error), location,
           "printer file " + sink_.target + ": " + std::strerror(error));
    }
    struct stat info {};
    file_regular_ = ::fstat(fd_, &info) == 0 && S_ISREG(info.st_mode);
    file_size_at_start_ = file_regular_ ? info.st_size : 0;
    return;
  }

  const std::vector<std::string> words = split_command(sink_.target);
  if (words.empty()) fail(code::kDeviceIo, location, "printer command is empty");
  std::vector<char*> argv;
  for (const std::string& word : words) argv.push_back(const_cast<char*>(word.c_str()));
  argv.push_back(nullptr);

  int pipe_fds[2];
  if (::pipe2(pipe_fds, O_CLOEXEC) != 0) {
    const int error = errno;
    fail(code::kDeviceIo, location, std::string("printer pipe: ") + std::strerror(error));
  }
  // The command reads the pipe; what it prints itself would land on our
  // screen, so its standard output goes to /dev/null and its error output
  // to the command log, for the user to read why printing failed. A log
  // that cannot be written costs the messages, never the print.
  const int log_fd = open_command_log(sink_.command_log, log_created_);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipe_fds[0], STDIN_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  if (log_fd >= 0) {
    posix_spawn_file_actions_adddup2(&actions, log_fd, STDERR_FILENO);
  } else {
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  }
  pid_t pid = -1;
  const int error = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipe_fds[0]);
  if (log_fd >= 0) ::close(log_fd);
  if (error != 0) {
    ::close(pipe_fds[1]);
    drop_empty_log();
    fail(code::kDeviceIo, location, "printer command " + words[0] + ": " + std::strerror(error));
  }
  fd_ = pipe_fds[1];
  child_pid_ = pid;
}

void Printer::write(std::string_view bytes, int location) {
  if (fd_ < 0) start(location);
  const int error = write_printer_output(fd_, bytes, sink_.stall_ms);
  if (error == 0) return;
  const std::string why = error == ETIMEDOUT ? stall_text(sink_.stall_ms) : std::strerror(error);
  if (sink_.kind == PrinterSink::Kind::Command) {
    // The command is gone or broken: end this run, so the next one starts
    // a fresh command. One that stalled the run is hung, not busy.
    stop_command(error == ETIMEDOUT ? CommandEnd::Now : CommandEnd::Wait);
    fail(code::kDeviceIo, location, "printer command " + sink_.target + ": " + why);
  }
  // A FIFO or device that stopped taking data is let go, so that the next
  // run opens it afresh.
  take_back_file_run();
  ::close(std::exchange(fd_, -1));
  fail(printer_failure_code(error), location, "printer file " + sink_.target + ": " + why);
}

void Printer::await_command_read(int location) {
  using Clock = std::chrono::steady_clock;
  int left = 0;
  auto last_progress = Clock::now();
  // FIONREAD on either end of a pipe tells the bytes still in it; once no
  // reader is left (the command ended, or closed its input) POLLERR says
  // that nobody will read them.
  const auto readers_left = [this] {
    pollfd end{fd_, POLLOUT, 0};
    return ::poll(&end, 1, 0) >= 0 && (end.revents & POLLERR) == 0;
  };
  while (::ioctl(fd_, FIONREAD, &left) == 0 && left > 0 && readers_left()) {
    int now_left = left;
    const timespec pause{0, 10'000'000};
    ::nanosleep(&pause, nullptr);
    if (::ioctl(fd_, FIONREAD, &now_left) != 0) return;
    if (now_left < left) {
      last_progress = Clock::now();
    } else if (Clock::now() - last_progress >= std::chrono::milliseconds(sink_.stall_ms)) {
      stop_command(CommandEnd::Now);
      fail(code::kDeviceIo, location,
           "printer command " + sink_.target + ": " + stall_text(sink_.stall_ms));
    }
  }
}

void Printer::take_back_file_run() {
  if (!file_regular_) return;
  file_regular_ = false;
  if (file_created_) {
    ::unlink(sink_.target.c_str());
  } else if (fd_ >= 0) {
    static_cast<void>(::ftruncate(fd_, file_size_at_start_));
  } else {
    static_cast<void>(::truncate(sink_.target.c_str(), file_size_at_start_));
  }
}

void Printer::drop_empty_log() {
  // A command that said nothing leaves no empty log behind.
  if (std::exchange(log_created_, false) && size_of(sink_.command_log) == 0) {
    ::unlink(sink_.command_log.c_str());
  }
}

int Printer::stop_command(CommandEnd end) {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  if (child_pid_ < 0) return -1;
  int status = 0;
  // The command's waitpid result after up to `ms` of waiting, in steps of
  // 10 ms: 0 while it still runs.
  const auto wait_up_to = [&](int ms) {
    for (int waited_ms = 0;; waited_ms += 10) {
      const pid_t got = ::waitpid(child_pid_, &status, WNOHANG);
      if (got != 0 && !(got < 0 && errno == EINTR)) return got;
      if (waited_ms >= ms) return pid_t{0};
      const timespec pause{0, 10'000'000};
      ::nanosleep(&pause, nullptr);
    }
  };
  pid_t waited = -1;
  if (end != CommandEnd::Wait) {
    waited = wait_up_to(end == CommandEnd::AfterStall ? sink_.stall_ms : 0);
    if (waited == 0) {
      ::kill(child_pid_, SIGTERM);
      waited = wait_up_to(kCommandEndMs);
      if (waited == 0) ::kill(child_pid_, SIGKILL);
    }
  }
  while (waited <= 0) {
    waited = ::waitpid(child_pid_, &status, 0);
    if (waited < 0 && errno != EINTR) break;
  }
  child_pid_ = -1;
  drop_empty_log();
  if (waited < 0) return -1;
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  return -1;
}

void Printer::finish(int location) {
  if (sink_.kind == PrinterSink::Kind::Pdf) {
    if (!pdf_) return;
    const std::unique_ptr<PdfSheets> document = std::move(pdf_);
    document->finish(location);
    return;
  }
  if (sink_.kind == PrinterSink::Kind::Command) {
    if (child_pid_ < 0) return;
    await_command_read(location);
    const int status = stop_command();
    if (status != 0) {
      fail(code::kDeviceIo, location,
           "printer command " + sink_.target + " ended with status " + std::to_string(status));
    }
    return;
  }
  if (fd_ < 0) return;
  const int fd = std::exchange(fd_, -1);
  if (::close(fd) != 0 && errno != EINTR) {
    const int error = errno;
    take_back_file_run();
    fail(failure_code_for_errno(error), location,
         "printer file " + sink_.target + ": " + std::strerror(error));
  }
}

}  // namespace kartello
