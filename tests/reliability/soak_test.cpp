// A soak run: a long random key script typed into the program, headless, on
// a deck of a few hundred cards, in runs of a few hundred keys each (a run
// that ends the program is followed by a fresh start, as a user would start
// it again). Afterwards every page file has its 22 lines or is untouched, the
// item-label file reads back, no temporary file is left and nothing outside
// the working directory changed. The suite runs it under the sanitizers too.
//
// The seed and the length are fixed for the suite; a longer run by hand:
//   KARTELLO_SOAK_RUNS=2000 KARTELLO_SOAK_SEED=7 build/tests/reliability_tests
//   --gtest_filter='Soak.*'

#include <gtest/gtest.h>

#include <cstdlib>
#include <iostream>
#include <random>
#include <string>

#include "platform/key_script.h"
#include "reliability/save_paths.h"
#include "store/item_labels.h"
#include "support/program.h"

namespace kartello::testing {
namespace {

constexpr long kCards = 300;
constexpr int kStepsPerRun = 100;

long setting(const char* name, long otherwise) {
  const char* value = std::getenv(name);
  return value != nullptr ? std::strtol(value, nullptr, 10) : otherwise;
}

// What a user types: mostly whole steps (open a card, type a row, turn the
// page, jump, copy, delete, write a memo, change a caption or a setting,
// print, search), between single keys pressed at random. Text may hold
// Shift-JIS, commas and quotes.
std::string random_keys(std::mt19937& random, int steps) {
  static const std::vector<std::string> kSteps = {
      "11",
      "11",
      "{RET}new row{RET}",
      "{RET}名前, \"quoted\"{RET}",
      "{ESC}",
      "{ESC}",
      "{RIGHT}",
      "{LEFT}",
      "{DOWN}{DOWN}",
      "j250{RET}",
      "j1{RET}",
      "c{RIGHT}{RET}y{ESC}",
      "b{RET}g{RIGHT}{RET}y{ESC}",
      "dyy",
      "mynew memo{RET}{RET}",
      "mn",
      "13{RET}caption{RET}{ESC}",
      "44Bob{RET}y",
      "gygfile x{RET}CAT{RET}{RET}",
      "k0card{RET}{RET}{RET}{RET}{ESC}",
      "31{RET}1{RET}3{RET}Y",
      "421{DOWN}{ESC}",
      "423\\D\\{RET}d{RET}y",
      "2x",
      "{F1}",
      "{F8}",
      "{F10}",
  };
  static const std::vector<std::string> kKeys = {
      "1",    "2",      "3",      "4",       "5",    "9",    "0",    "{RET}",     "{ESC}",
      "{UP}", "{DOWN}", "{LEFT}", "{RIGHT}", "{F2}", "{F5}", "{F9}", "y",         "n",
      "x",    " ",      ",",      "\"",      "\\",   "カ",   "ﾝ",    "{IDLE 20}",
  };
  std::uniform_int_distribution<int> kind(0, 9);
  std::uniform_int_distribution<std::size_t> step(0, kSteps.size() - 1);
  std::uniform_int_distribution<std::size_t> key(0, kKeys.size() - 1);
  std::string keys;
  for (int i = 0; i < steps; ++i)
    keys += kind(random) < 7 ? kSteps[step(random)] : kKeys[key(random)];
  return keys;
}

// Page `page` of the generated deck: a few rows of its own.
std::string generated_page(long page) {
  const std::string n = std::to_string(page);
  return page_file_bytes({"card " + n,
                          "名前 " + n,
                          page % 7 == 0 ? "\"quoted, " + n + "\"" : "",
                          "",
                          "",
                          "",
                          "",
                          "",
                          "",
                          "",
                          "",
                          "",
                          "",
                          "",
                          "",
                          "",
                          "",
                          "",
                          "",
                          "",
                          page % 5 == 0 ? "gload CAT" : "",
                          page % 3 == 0 ? "LINK 1" : ""});
}

TEST(Soak, ALongRandomKeyScriptOnAFullDeckLeavesEveryFileWhole) {
  const long runs = setting("KARTELLO_SOAK_RUNS", 100);
  std::mt19937 random(static_cast<unsigned>(setting("KARTELLO_SOAK_SEED", 20261220)));
  TempDir root(fast_temp_parent());
  const fs::path work = root / "work";
  fs::create_directory(work);
  write_bytes(work / "NOVASYS.DEF", reset_settings_bytes());
  write_bytes(work / "KEMO_DAT.DEF", item_label_bytes(kCards, 1, {"名前", "住所", "電話"}));
  for (long page = 1; page <= kCards; ++page) {
    char name[16];
    std::snprintf(name, sizeof name, "%08ld.B98", page);
    write_bytes(work / name, generated_page(page));
  }
  write_bytes(work / "00000001.MEM", "a memo\r\n");
  write_bytes(work / "KEMO_DIR.DEF", "\\OTHER\\@@@another deck\r\n");
  // Beside the working directory: no key may reach it.
  write_bytes(root / "outside.txt", "outside\r\n");
  fs::create_directory(root / "other");
  write_bytes(root / "other" / "KEMO_DAT.DEF", item_label_bytes(1, 1));
  const FileContents before = files_under(root.path());

  long keys_typed = 0;
  for (long run = 0; run < runs; ++run) {
    const std::string keys = random_keys(random, kStepsPerRun);
    SCOPED_TRACE("run " + std::to_string(run) + ": " + keys);
    auto ended = run_program(work, keys);
    keys_typed += static_cast<long>(parse_key_script(keys).size());
    ASSERT_TRUE(temp_files_under(root.path()).empty()) << ended->screen();
  }

  const FileContents now = files_under(root.path());
  int pages_saved = 0;
  for (const auto& [name, bytes] : now) {
    SCOPED_TRACE(name);
    const auto old = before.find(name);
    if (!name.starts_with("work/")) {
      EXPECT_TRUE(old != before.end() && old->second == bytes) << "changed outside the deck";
    } else if (name.ends_with(".B98")) {
      // A page is saved whole; one the program created and never saved
      // (read, then the work was given up) stays empty.
      const bool untouched = old != before.end() && old->second == bytes;
      if (!untouched) ++pages_saved;
      EXPECT_TRUE(untouched || line_count(bytes) == 22 || (old == before.end() && bytes.empty()))
          << line_count(bytes) << " lines";
    }
  }
  for (const auto& [name, bytes] : before) EXPECT_TRUE(now.count(name)) << name << " is gone";
  ASSERT_TRUE(now.count("work/KEMO_DAT.DEF"));
  EXPECT_TRUE(parse_item_label_file(now.at("work/KEMO_DAT.DEF")).has_value())
      << now.at("work/KEMO_DAT.DEF");
  std::cout << "[ soak     ] " << keys_typed << " random keys in " << runs << " runs on " << kCards
            << " cards; " << pages_saved << " page files changed\n";
}

}  // namespace
}  // namespace kartello::testing
