#!/bin/sh
# Sets up the machine, builds Kartello and runs the whole test suite: the
# tests of the normal build, the format check, the same tests under the
# sanitizers and the checked standard library, and every fuzz target for a
# fixed number of runs. Each part runs alone with its own script (see the
# README).
set -eu
scripts=$(cd "$(dirname "$0")" && pwd)
top=$(cd "$scripts/.." && pwd)
"$scripts/setup.sh"
"$scripts/build.sh"
jobs=$(nproc 2>/dev/null || echo 2)
(cd "$top/build" && ctest --output-on-failure -j"$jobs")
"$scripts/check-format.sh"
"$scripts/test-sanitize.sh"
"$scripts/fuzz.sh"
