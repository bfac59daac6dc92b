// Every input whose value is kept in a file read field by field keeps it as
// it was typed: blanks inside quotes are written in quotes, and what no
// quoting could give back is asked for again with the repeat message.

#include <gtest/gtest.h>

#include <string>

#include "support/program.h"

namespace kartello::testing {
namespace {

const std::string kRepeat = "初めからやり直してください";

// Line `line` (from 1) of `bytes`, without its CR LF.
std::string line_of(const std::string& bytes, int line) {
  std::size_t start = 0;
  for (int n = 1; n < line && start != std::string::npos; ++n) {
    start = bytes.find("\r\n", start);
    if (start != std::string::npos) start += 2;
  }
  if (start == std::string::npos || start >= bytes.size()) return {};
  return bytes.substr(start, bytes.find("\r\n", start) - start);
}

// The bytes of `file`, or none when it does not exist.
std::string bytes_or_none(const fs::path& file) { return fs::exists(file) ? read_bytes(file) : ""; }

TEST(TypedValues, ReadBackAsTypedOrAreAskedForAgain) {
  // Where each input stands: the keys before and after the value, the file
  // and line that keep it, and where the repeat message shows.
  struct Input {
    const char* before;
    const char* after;
    const char* file;
    int line;
    int message_row;
    std::string message_before;  // what stands before the message on its row
  };
  const Input memo{"11my", "{RET}{RET}n", "00000001.MEM", 1, 2, ""};
  const Input caption{"13{RET}", "{RET}{ESC}", "KEMO_DAT.DEF", 3, 2, ""};
  const Input name{"44", "{RET}y", "NOVASYS.DEF", 4, 23, ""};
  const Input pictures{"43", "{RET}y", "NOVASYS.DEF", 10, 23, ""};
  const Input description{"423\\D\\{RET}", "{RET}y", "KEMO_DIR.DEF", 1, 11, ""};
  const Input directory{"423", "{RET}d{RET}y", "KEMO_DIR.DEF", 1, 9, ""};
  const Input list{"11gygfile{RET}",
                   "{RET}{RET}x",
                   "00000001.GLD",
                   1,
                   16,
                   "  None     >" + std::string(18, ' ')};
  struct Case {
    const Input& input;
    std::string typed;
    std::string stored;  // the file's line; empty when the value is refused
  };
  const Case cases[] = {
      {memo, "\"  lead\"", "\"  lead\""},
      {memo, "\"trail  \"", "\"trail  \""},
      {memo, "\" \"", "\" \""},
      {memo, "\"\"abc\"\"", ""},
      {caption, "\"  lead\"", "\"  lead\""},
      {caption, "\" \"", ""},
      {caption, "", std::string(16, ' ')},
      {name, "\"trail  \"", "\"trail  \""},
      {name, "\"\"abc\"\"", ""},
      {name, "say \"hi\"", "say \"hi\""},
      {pictures, "\"\\PIC\\ \"", "\"\\PIC\\ \""},
      {description, "\"trail  \"", "\"\\D\\@@@trail  \""},
      {description, "\"a, \"b\"\"", ""},
      {directory, "\"  \\D\\\"", "\"  \\D\\@@@d\""},
      {directory, "\"\"\\D\\\"\"", ""},
      {list, "  lead", "\"  lead\""},
      {list, " ", "\" \""},
      {list, "\"abc\"", ""},
  };
  for (const Case& c : cases) {
    TempDir dir;
    prepare_workdir(dir.path());
    const std::string before = bytes_or_none(dir / c.input.file);
    const std::string keys = c.input.before + c.typed;
    if (c.stored.empty()) {
      auto asked = run_program(dir.path(), keys + "{RET}");
      EXPECT_EQ(asked->row(c.input.message_row), c.input.message_before + kRepeat)
          << keys << "\n"
          << asked->screen();
      EXPECT_EQ(bytes_or_none(dir / c.input.file), before) << keys;
      continue;
    }
    auto run = run_program(dir.path(), keys + c.input.after);
    EXPECT_EQ(line_of(read_bytes(dir / c.input.file), c.input.line), c.stored) << keys << "\n"
                                                                               << run->screen();
  }
}

}  // namespace
}  // namespace kartello::testing
