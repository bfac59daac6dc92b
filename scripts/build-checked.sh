#!/bin/sh
# Builds Kartello with clang in build-asan/: AddressSanitizer,
# UndefinedBehaviorSanitizer, the checked standard library
# (_GLIBCXX_ASSERTIONS, which also checks the program's 1-based arrays) and
# libFuzzer's coverage, so that one build serves both the sanitizer suite
# and the fuzz targets. Extra arguments go to cmake.
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)
. "$top/scripts/common.sh"
# shellcheck disable=SC2046
CC=clang CXX=clang++ cmake -S "$top" -B "$top/build-asan" $(generator_for "$top/build-asan") \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DKARTELLO_SANITIZE=ON -DKARTELLO_FUZZ=ON -DKARTELLO_TESTS=ON -DKARTELLO_BENCH=OFF \
  -DCMAKE_CXX_FLAGS=-D_GLIBCXX_ASSERTIONS "$@" >/dev/null
cmake --build "$top/build-asan" -j"$jobs"
