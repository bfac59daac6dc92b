#pragma once
// kartello search, show, list and print: the deck read from a script. None
// of them creates or changes a deck file; print writes only its printer
// output. The options are plain values; the command line (command_line.cpp)
// fills them and calls the run functions.

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/command_line.h"
#include "shell/deck_location.h"
#include "store/page_format.h"

namespace kartello {

// Card rows 1-20 marked (index 0 unused).
using RowMarks = std::array<bool, kCardRows + 1>;

// A row list as "1,3,5-7": each a row from 1 to 20 or a range of them. On a
// mistake returns nullopt and puts what is wrong into `fault`.
std::optional<RowMarks> parse_row_list(std::string_view list, std::string& fault);

struct SearchCommand {
  DeckChoice deck;
  std::vector<std::string> words;   // UTF-8
  std::optional<std::string> rows;  // --rows LIST: the partial search
  bool json = false;
  bool pages_only = false;  // -l
};

struct ShowCommand {
  DeckChoice deck;
  std::vector<long> pages;
  bool json = false;
};

struct ListCommand {
  DeckChoice deck;
  bool json = false;
};

struct PrintCommand {
  DeckChoice deck;
  long from = 0;
  long to = 0;
  std::optional<std::string> rows;
};

// Exit codes as grep has them: search 0 found, 1 nothing found, 2 on an
// error; show and list 0, or 2 on an error; print 0 printed, 1 on a printer
// or file failure, 2 on a usage error.
int run_search(const SearchCommand& command, const CommandLine& line);
int run_show(const ShowCommand& command, const CommandLine& line);
int run_list(const ListCommand& command, const CommandLine& line);
int run_print(const PrintCommand& command, const CommandLine& line);

}  // namespace kartello
