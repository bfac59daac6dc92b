/*
 * Prints the bad index and its bound to stderr, then aborts without unwinding.
 */
#include "shell/app.h"

#include <cstdio>
#include <cstdlib>

namespace kartello {

void array_index_fault(int index, int highest) {
  std::fprintf(stderr, "kartello: array index %d outside 1..%d\n", index, highest);
  std::abort();
}

}  // namespace kartello
