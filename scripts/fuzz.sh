#!/bin/sh
# Runs every libFuzzer target of the checked build (build-asan/, see
# build-checked.sh) for FUZZ_SECONDS (default 20) each, from its seed
# corpus in fuzz/corpus/<target>/, as many at a time as there are cores
# (FUZZ_JOBS to choose). A crash fails the run and leaves its input and the
# log in build-asan/. For a long run of one target, see fuzz/README.
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)
. "$top/scripts/common.sh"
seconds=${FUZZ_SECONDS:-20}
parallel=${FUZZ_JOBS:-$jobs}
"$top/scripts/build-checked.sh"
cd "$top/build-asan"
# One target: its corpus grows in build-asan/corpus-<name>/, seeded from the
# repository's, which stays as it is.
fuzz_one() {
  name=$1
  work="corpus-$name"
  mkdir -p "$work"
  set -- "$work"
  [ -d "$top/fuzz/corpus/$name" ] && set -- "$work" "$top/fuzz/corpus/$name"
  if "fuzz/$name" -max_total_time="$seconds" -rss_limit_mb=2048 -artifact_prefix="$name-" \
    "$@" >"fuzz-$name.log" 2>&1; then
    echo "fuzz: $name, $(grep -o 'Done [0-9]* runs' "fuzz-$name.log" | tail -1 | cut -d' ' -f2) runs in ${seconds} s"
  else
    tail -40 "fuzz-$name.log"
    echo "fuzz: $name FAILED (build-asan/fuzz-$name.log)"
    return 1
  fi
}
status=0
running=0
pids=""
for target in fuzz/*_fuzz; do
  fuzz_one "$(basename "$target")" &
  pids="$pids $!"
  running=$((running + 1))
  if [ "$running" -ge "$parallel" ]; then
    for pid in $pids; do wait "$pid" || status=1; done
    pids=""
    running=0
  fi
done
for pid in $pids; do wait "$pid" || status=1; done
[ "$status" -eq 0 ] && echo "fuzz: every target ran ${seconds} s without a fault"
exit "$status"
