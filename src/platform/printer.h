#pragma once
// The line printer: lines and form feeds go to a sink, by default the file
// PRINTER.PRN in the working directory (appended, Shift-JIS, CR LF, form feed
// 12), or to a command such as lp through a pipe.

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
  // `text` then CR LF. Throws Failure (61, 64 or 68) with `location`.
  void line(std::string_view text, int location);
  void form_feed(int location);
  // Ends a print run: the file sink is flushed, a command's pipe is closed
  // and its exit status checked.
  void finish(int location);

 private:
  void write(std::string_view bytes, int location);
  PrinterSink sink_;
  std::FILE* out_ = nullptr;
};

}  // namespace kartello
