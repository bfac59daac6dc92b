/*
 * Decides whether a page matches a search. may_qualify rules pages out from their raw bytes alone,
 * while test gives the verdict row by row through word_found. A page that passes the first can
 * still fail the second, since raw bytes show neither rows nor character boundaries.
 */
#include "cards/search_match.h"

#include <string.h>  // memmem: a fast substring search over the file bytes

#include "platform/sjis.h"

namespace kartello {

namespace {

bool occurs(std::string_view text, std::string_view word) {
  return ::memmem(text.data(), text.size(), word.data(), word.size()) != nullptr;
}

}  // namespace

bool word_found(std::string_view row, std::string_view word) {
  if (word.empty()) return !row.empty();
  // Candidates by a fast search; each is taken only when it starts where a
  // character starts. The boundaries are walked once, left to right.
  std::size_t boundary = 0;
  for (std::size_t from = 0; from + word.size() <= row.size();) {
    const void* at = ::memmem(row.data() + from, row.size() - from, word.data(), word.size());
    if (at == nullptr) return false;
    const auto pos = static_cast<std::size_t>(static_cast<const char*>(at) - row.data());
    while (boundary < pos) boundary += sjis::char_length(row, boundary);
    if (boundary == pos) return true;
    // The hit began inside a character: with a two-byte character at 0 and a hit at 1, boundary is
    // 2, so the search resumes at 2.
    from = pos + 1;
  }
  return false;
}

bool SearchRule::may_qualify(std::string_view file_bytes) const {
  if (kind == Kind::Partial) {
    bool any_marked = false;
    for (int h = 1; h <= kCardRows; ++h) any_marked = any_marked || marked[h];
    if (!any_marked) return false;
  }
  for (const std::string& word : words) {
    if (!word.empty() && !occurs(file_bytes, word)) return false;
  }
  return true;
}

bool SearchRule::test(const PageRows& rows, RowHits& hits) const {
  hits.fill(0);
  if (kind == Kind::Partial) {
    // Without a word, any marked row that is not empty counts as found.
    const std::string_view word = words.empty() ? std::string_view{} : words.front();
    bool found_any = false;
    for (int h = 1; h <= kCardRows; ++h) {
      if (marked[h] && word_found(rows[h], word)) {
        hits[h] = 1;
        found_any = true;
      }
    }
    return found_any;
  }
  bool every_word = true;
  for (const std::string& word : words) {
    bool found_here = false;
    for (int h = 1; h <= kCardRows; ++h) {
      if (word_found(rows[h], word)) {
        // Counts words, not occurrences: a word twice in one row adds 1.
        ++hits[h];
        found_here = true;
      }
    }
    // No early exit on a missing word, so hits covers them all.
    every_word = every_word && found_here;
  }
  return every_word;
}

}  // namespace kartello
