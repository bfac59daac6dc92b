// The README's examples that are marked safe to run (an indented block
// after a line "<!-- runs -->") work as written: run in order in one empty
// folder, as a reader following the README would, with the program on PATH.

#include <gtest/gtest.h>

#include <sstream>

#include "support/child_process.h"
#include "support/program.h"

namespace kartello::testing {
namespace {

struct Example {
  int line = 0;  // of the marker, for the failure report
  std::string commands;
};

std::vector<Example> marked_examples(const std::string& readme) {
  std::vector<Example> examples;
  std::istringstream in(readme);
  int number = 0;
  bool in_block = false;
  for (std::string line; std::getline(in, line);) {
    ++number;
    if (line == "<!-- runs -->") {
      examples.push_back({number, ""});
      in_block = true;
    } else if (in_block && line.starts_with("    ")) {
      examples.back().commands += line.substr(4) + "\n";
    } else if (in_block) {
      in_block = false;
    }
  }
  return examples;
}

TEST(ReadmeExamples, TheMarkedExamplesRunInOrderInAnEmptyFolder) {
  const std::vector<Example> examples =
      marked_examples(read_bytes(fs::path(KARTELLO_SOURCE_DIR) / "README.md"));
  ASSERT_GE(examples.size(), 4u) << "the README lost its marked examples";
  const TempDir folder;
  const std::string path =
      "PATH=" + fs::path(KARTELLO_BINARY).parent_path().string() + ":/usr/bin:/bin";
  for (const Example& example : examples) {
    SCOPED_TRACE("README.md line " + std::to_string(example.line));
    ASSERT_FALSE(example.commands.empty()) << "a marker without an indented block after it";
    const int status = run_to_end({"sh", "-e", "-u", "-c", example.commands},
                                  {path, "LANG=C.UTF-8"}, folder.path(), folder / "output");
    EXPECT_EQ(status, 0) << example.commands << read_bytes(folder / "output");
  }
  // What the examples promise: the card typed by the key script is saved.
  EXPECT_NE(read_bytes(folder / "00000001.B98").find("Hello"), std::string::npos);
}

}  // namespace
}  // namespace kartello::testing
