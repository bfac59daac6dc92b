#pragma once
// The import rules of a fuzz run, taken from the input's length so that
// every rule is tried: long rows, numbering anew, captions, columns by
// position, Shift-JIS.
#include <cstddef>

#include "store/deck_import.h"

namespace kartello::fuzzing {

inline ImportRules import_rules_for(std::size_t size) {
  ImportRules rules;
  rules.long_rows = (size & 1) != 0;
  rules.ignore_pages = (size & 2) != 0;
  rules.captions = (size & 4) != 0;
  rules.by_position = (size & 8) != 0;
  rules.encoding = (size & 16) != 0 ? CsvEncoding::ShiftJis : CsvEncoding::Utf8;
  rules.deck_captions = {"Name", "", "Phone"};
  return rules;
}

}  // namespace kartello::fuzzing
