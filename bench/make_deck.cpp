// make_deck: writes a test deck (see deck_generator.h) into a directory.
//   make_deck --dir DIR --cards N [--missing 0.02] [--seed 1]
//             [--plant PAGE:ROW:TEXT]...   (TEXT in UTF-8)
#include <CLI/CLI.hpp>
#include <cstdio>
#include <iostream>

#include "deck_generator.h"
#include "platform/sjis.h"

int main(int argc, char** argv) {
  using namespace kartello;
  CLI::App cli{"Writes a Kartello test deck"};
  std::string dir;
  bench::DeckOptions options;
  std::vector<std::string> plants;
  bool no_settings = false;
  cli.add_option("--dir", dir, "Directory to write the deck into")->required();
  // The upper bound keeps page numbers within the eight digits of a page's file name.
  cli.add_option("--cards", options.cards, "Number of cards (MPAGE)")
      ->check(CLI::Range(1L, 999999L));
  cli.add_option("--missing", options.missing_fraction, "Share of pages without a file")
      ->check(CLI::Range(0.0, 1.0));
  cli.add_option("--seed", options.seed, "Seed of the generator");
  cli.add_option("--plant", plants, "PAGE:ROW:TEXT put into a card");
  cli.add_flag("--no-settings", no_settings, "Do not write NOVASYS.DEF");
  // The macro returns from main itself on a parse error or after --help. Options not given keep
  // the defaults of DeckOptions.
  CLI11_PARSE(cli, argc, argv);
  options.settings_file = !no_settings;
  for (const std::string& p : plants) {
    const auto a = p.find(':');
    // Without a first colon the second search is skipped, as npos + 1 would wrap to 0 and search
    // from the start. Later colons belong to the text: "5:3:10:30" puts "10:30" into row 3 of page
    // 5.
    const auto b = a == std::string::npos ? a : p.find(':', a + 1);
    if (b == std::string::npos) {
      std::cerr << "make_deck: --plant wants PAGE:ROW:TEXT, not " << p << "\n";
      return 2;
    }
    // The generator writes plant bytes unchanged, so the text must be Shift-JIS by then; text that
    // cannot be converted ends the run before any file is written.
    const auto text = sjis::from_utf8(p.substr(b + 1));
    if (!text) {
      std::cerr << "make_deck: no Shift-JIS form for " << p.substr(b + 1) << "\n";
      return 2;
    }
    options.plants.push_back(
        {std::stol(p.substr(0, a)), std::stoi(p.substr(a + 1, b - a - 1)), *text});
  }
  try {
    const bench::DeckSummary s = bench::write_deck(dir, options);
    std::printf("%ld pages written, %ld missing, %llu bytes\n", s.pages_written, s.pages_missing,
                s.bytes);
  } catch (const std::exception& e) {
    std::cerr << "make_deck: " << e.what() << "\n";
    // A failed write exits with 1, a malformed plant above with 2.
    return 1;
  }
  return 0;
}
