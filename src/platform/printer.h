#pragma once
// The line printer: lines and form feeds go to a sink, by default the file
// PRINTER.PRN in the working directory (appended, Shift-JIS, CR LF, form feed
// 12), or to a command such as lp through a pipe, or to a PDF file of the
// sheets. The command line is split on blanks and started without a shell,
// so no shell syntax is interpreted. The sink is opened by the first output
// of a print run and closed by finish: each run is one job of the command
// and one PDF document (which replaces the file).

#include <sys/types.h>

#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/printer_output.h"

namespace kartello {

struct PrinterSink {
  enum class Kind { File, Command, Pdf };
  PrinterSink() = default;
  PrinterSink(Kind sink_kind, std::string sink_target, std::string log = "PRINTER.LOG")
      : kind(sink_kind), target(std::move(sink_target)), command_log(std::move(log)) {}
  Kind kind = Kind::File;
  std::string target = "PRINTER.PRN";  // a host path or a command line
  // Where a command's error output is appended (by default in the working
  // directory): written over the screen, it would wreck it.
  std::string command_log = "PRINTER.LOG";
  // The host directories a file or PDF must lie in, its links followed (the
  // drives, for the default PRINTER.PRN); empty for a file the user named,
  // which is opened as named.
  std::vector<std::string> confined_to;
  // How long a write may make no progress before the printer counts as
  // gone (a FIFO whose reader stopped reading).
  int stall_ms = kPrinterStallMs;
};

class PdfSheets;

class Printer {
 public:
  explicit Printer(PrinterSink sink);
  ~Printer();
  Printer(const Printer&) = delete;
  Printer& operator=(const Printer&) = delete;
  // `text` then CR LF. Throws Failure with `location`: a file or PDF sink
  // with the code of the host error (61, 64, 68 for a full disk, 61 for a
  // default file whose link leads out of the drives); a command that cannot
  // be started or has quit, a FIFO without a reader and a reader that stops
  // reading with 57 (device I/O error).
  void line(std::string_view text, int location);
  // The form feed byte 12 (a new sheet); fails as line does.
  void form_feed(int location);
  // Ends a print run: the file sink is closed, the PDF written and put in
  // place, a command's pipe closed and its exit status read (not 0: 57).
  // Nothing happens when the run printed nothing.
  void finish(int location);
  // Ends a print run that was given up (a failure, STOP): a command's pipe
  // is closed and the command waited for, the file sink is closed and the
  // PDF put in place with what was printed so far. The next output starts
  // a new run. Never throws.
  void abandon();
  // The lines a printer command added to the command log since this
  // printer was made; 0 for other sinks.
  long command_log_lines_added() const;
  const std::string& command_log() const { return sink_.command_log; }

 private:
  void write(std::string_view bytes, int location);
  void start(int location);
  bool started() const;
  // How the command is waited for once its pipe is closed: until it ends
  // (a run done: it is at work on the job); for the stall time, then ended
  // (a run given up); or ended at once (it stopped reading, and would never
  // end by itself either). Ended is asked (SIGTERM), then made (SIGKILL).
  enum class CommandEnd { Wait, AfterStall, Now };
  static constexpr int kCommandEndMs = 3000;  // between SIGTERM and SIGKILL
  // Closes the pipe and waits for the command; its exit status, or -1.
  int stop_command(CommandEnd end = CommandEnd::Wait);
  // At the end of a run, waits while the command reads what is left in its
  // pipe: one that reads none of it for the stall time is ended, and the
  // run fails with 57.
  void await_command_read(int location);
  void drop_empty_log();
  // A file run that failed (a full disk) takes back what it added, so that
  // the file is as it was before the run, or gone when the run made it.
  void take_back_file_run();
  PrinterSink sink_;
  int fd_ = -1;                     // the file, or the write end of the command's pipe
  int child_pid_ = -1;              // the running command of the Command sink
  std::unique_ptr<PdfSheets> pdf_;  // the document of the Pdf sink's run
  long log_size_at_start_ = 0;      // the command log's bytes when this printer was made
  bool log_created_ = false;        // this run's command made the command log
  // Of the File sink's run, when the file is a regular one: its size when
  // the run opened it, and whether the run created it.
  bool file_regular_ = false;
  bool file_created_ = false;
  off_t file_size_at_start_ = 0;
};

}  // namespace kartello
