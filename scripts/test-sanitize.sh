#!/bin/sh
# Runs the whole suite in the checked build (build-asan/, see
# build-checked.sh): under ASan, UBSan and _GLIBCXX_ASSERTIONS.
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)
. "$top/scripts/common.sh"
"$top/scripts/build-checked.sh"
cd "$top/build-asan"
ctest --output-on-failure -j"$jobs"
