#!/bin/sh
# Builds Kartello when it is missing or out of date and starts it in the
# current directory, which holds the settings file and, by default, is
# drive A. Arguments go to the program. Only the program is built (not the
# tests), quietly: the first start says so in a line, later ones print
# nothing of the build unless it fails.
set -eu
scripts=$(cd "$(dirname "$0")" && pwd)
top=$(cd "$scripts/.." && pwd)
. "$scripts/common.sh"
# Everything this script says goes to standard error, so that standard
# output is the program's own (--dump-text - writes there).
"$scripts/setup.sh" run >&2
build="$top/build"
log="$build/kartello-build.log"
if [ ! -x "$build/kartello" ]; then
  echo "Building Kartello in $build (a minute or two the first time; log: $log)" >&2
fi
if [ ! -f "$build/CMakeCache.txt" ]; then
  mkdir -p "$build"
  # shellcheck disable=SC2046
  if ! cmake -S "$top" -B "$build" $(generator_for "$build") -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DKARTELLO_TESTS=OFF -DKARTELLO_BENCH=OFF >"$log" 2>&1; then
    cat "$log" >&2
    exit 1
  fi
fi
if ! cmake --build "$build" --target kartello -j"$jobs" >"$log" 2>&1; then
  tail -40 "$log" >&2
  echo "The build failed; the whole log is in $log" >&2
  exit 1
fi
exec "$build/kartello" "$@"
