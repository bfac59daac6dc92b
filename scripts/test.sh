#!/bin/sh
# Sets up the machine (the test tools too) and runs every check: the suite
# in the normal build (which holds the format check and the layering
# check), the suite again in the checked build under the sanitizers, and
# every fuzz target for a time budget. Each part also runs alone (see the
# README).
set -eu
scripts=$(cd "$(dirname "$0")" && pwd)
top=$(cd "$scripts/.." && pwd)
. "$scripts/common.sh"
# Each stage is announced with the clock and the processor time used so far
# (the second line of `times`: user and system, of this script's children).
stage() {
  echo "== $1 ($(date -u +%H:%M:%S))"
  times
}
stage "set-up"
"$scripts/setup.sh" test
stage "build"
"$scripts/build.sh"
stage "tests"
(cd "$top/build" && ctest --output-on-failure -j"$jobs")
stage "checked build"
"$scripts/build-checked.sh"
stage "tests under the sanitizers"
(cd "$top/build-asan" && ctest --output-on-failure -j"$jobs")
stage "fuzzing"
"$scripts/fuzz.sh"
stage "done"
