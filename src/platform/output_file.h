#pragma once
// Writing the program's outputs (text dumps, screenshots, exports) to a file
// the user named, or to standard output, with every failure reported: a full
// disk, /dev/full or a closed pipe must not pass for success.

#include <string>
#include <string_view>

namespace kartello {

// Replaces the content of `path` (created when missing, 0666 less the umask)
// with `bytes`, checking every write and the close. Special files such as
// /dev/full or a FIFO are written in place. Throws std::runtime_error with a
// message that names the file and the cause.
void write_output_file(const std::string& path, std::string_view bytes);

// Writes `bytes` to standard output and flushes it. Throws std::runtime_error
// when the output cannot take them.
void write_standard_output(std::string_view bytes);

// An output written piece by piece: a file the user named, or standard output
// for "-". Every write is checked; finish() closes and reports a failure of
// the close. Throws std::runtime_error naming the output and the cause.
class OutputSink {
 public:
  explicit OutputSink(const std::string& path);
  ~OutputSink();
  OutputSink(const OutputSink&) = delete;
  OutputSink& operator=(const OutputSink&) = delete;
  void write(std::string_view bytes);
  void finish();

 private:
  std::string name_;
  int fd_;
  bool owned_;
};

// Whether standard error is a terminal (progress lines go only there).
bool standard_error_is_terminal();
// Whether standard output is a terminal.
bool standard_output_is_terminal();

// `text` with its control characters in caret notation (ESC as ^[, CR as
// ^M, DEL as ^?), tabs and, with `keep_newlines`, line ends kept: text from
// a deck or an input file may hold sequences a terminal would obey (set its
// title, clear it, move the cursor), and on a terminal it is shown instead.
std::string caret_notation(std::string_view text, bool keep_newlines);
// A message for standard error as it is written there: in caret notation
// (line ends kept) when standard error is a terminal, unchanged otherwise.
std::string for_standard_error(std::string_view message);

}  // namespace kartello
