#!/bin/sh
# Builds Kartello with AddressSanitizer, UndefinedBehaviorSanitizer and the
# checked standard library (_GLIBCXX_ASSERTIONS, which also checks the
# program's 1-based arrays) in build-asan/, and runs the whole suite there.
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)
jobs=$(nproc 2>/dev/null || echo 2)
cmake -S "$top" -B "$top/build-asan" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKARTELLO_SANITIZE=ON \
  -DKARTELLO_BENCH=OFF -DCMAKE_CXX_FLAGS=-D_GLIBCXX_ASSERTIONS >/dev/null
cmake --build "$top/build-asan" -j"$jobs"
cd "$top/build-asan"
ctest --output-on-failure -j"$jobs"
