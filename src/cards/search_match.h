#pragma once
// The rules of the text search as plain functions: when a word is found in
// a row, and when a page qualifies in the whole search (up to six words in
// all 20 rows) and in the partial search (one word in the marked rows).

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "store/page_format.h"

namespace kartello {

// Per card row 1-20 (index 0 unused): how many of the words were found in
// it (whole search), or 1 when the word was (partial search).
using RowHits = std::array<int, kCardRows + 1>;

// Whether `word` occurs in `row`, starting on a character boundary of the
// row, so that a word never matches the second byte of a full-width
// character. Upper and lower case differ. An empty word is found in every
// non-empty row and in no empty one.
bool word_found(std::string_view row, std::string_view word);

struct SearchRule {
  enum class Kind { Whole, Partial };
  Kind kind = Kind::Whole;
  // Whole search: the 0 to 6 words typed; partial search: the one word.
  std::vector<std::string> words;
  // Partial search: the rows marked for it (index 1-20).
  std::array<bool, kCardRows + 1> marked{};

  // False when no page with these file bytes can qualify, whatever its
  // rows: a word the whole search needs, or the partial search's word, does
  // not occur in the bytes at all, or no row is marked. Cheap, for skipping
  // most pages without splitting them into rows.
  bool may_qualify(std::string_view file_bytes) const;
  // Tests the rows of a page: `hits` per row, true when the page qualifies.
  // A whole search takes a page when every word is found in at least one of
  // its rows (a search without words takes every page); a partial search
  // when the word is found in a marked row.
  bool test(const PageRows& rows, RowHits& hits) const;
};

}  // namespace kartello
