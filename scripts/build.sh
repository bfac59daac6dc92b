#!/bin/sh
# Builds Kartello with its tests and benchmarks in build/ of the source
# tree. Extra arguments go to cmake.
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)
. "$top/scripts/common.sh"
# shellcheck disable=SC2046
cmake -S "$top" -B "$top/build" $(generator_for "$top/build") -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKARTELLO_TESTS=ON \
  -DKARTELLO_BENCH=ON "$@" >/dev/null
cmake --build "$top/build" -j"$jobs"
