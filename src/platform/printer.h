#pragma once
// The line printer: lines and form feeds go to a sink, by default the file
// PRINTER.PRN in the working directory (appended, Shift-JIS, CR LF, form feed
// 12), or to a command such as lp through a pipe. The command line is split
// on blanks and started without a shell, so no shell syntax is interpreted.
// The sink is opened by the first output of a print run and closed by finish.

#include <cstdio>
#include <string>
#include <string_view>

namespace kartello {

struct PrinterSink {
  enum class Kind { File, Command };
  Kind kind = Kind::File;
  std::string target = "PRINTER.PRN";  // a host path or a command line
};

class Printer {
 public:
  explicit Printer(PrinterSink sink);
  ~Printer();
  Printer(const Printer&) = delete;
  Printer& operator=(const Printer&) = delete;
  // `text` then CR LF. Throws Failure (61, 64 or 68) with `location`; a
  // command that cannot be started fails with 53.
  void line(std::string_view text, int location);
  // The form feed byte 12; fails as line does.
  void form_feed(int location);
  // Ends a print run: the file sink is closed, a command's pipe is closed
  // and its exit status checked (not 0: 64). Nothing happens when the run
  // printed nothing.
  void finish(int location);
  // Ends a print run that was given up (a failure, STOP): a command's pipe
  // is closed and the command waited for, the file sink is closed with what
  // was written so far. The next output starts a new run. Never throws.
  void abandon();

 private:
  void write(std::string_view bytes, int location);
  void start(int location);
  // Closes the pipe and waits for the command; its exit status, or -1.
  int stop_command();
  PrinterSink sink_;
  int fd_ = -1;         // the file, or the write end of the command's pipe
  int child_pid_ = -1;  // the running command of the Command sink
};

}  // namespace kartello
