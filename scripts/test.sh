#!/bin/sh
# Sets up the machine, builds Kartello and runs the whole test suite.
set -eu
scripts=$(cd "$(dirname "$0")" && pwd)
top=$(cd "$scripts/.." && pwd)
"$scripts/setup.sh"
"$scripts/build.sh"
jobs=$(nproc 2>/dev/null || echo 2)
cd "$top/build"
ctest --output-on-failure -j"$jobs"
