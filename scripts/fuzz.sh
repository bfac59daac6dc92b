#!/bin/sh
# Builds the libFuzzer targets with clang in build-fuzz/ and runs each for a
# fixed number of inputs (FUZZ_RUNS, default 20000) from its seed corpus in
# fuzz/corpus/<target>/. The targets that run the whole program or a whole
# picture import on each input (those that include deck_run.h) take
# milliseconds an input and run a tenth as many (PROGRAM_FUZZ_RUNS). A crash fails the run and leaves its input in
# build-fuzz/. For a long run of one target, see fuzz/README.
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)
jobs=$(nproc 2>/dev/null || echo 2)
runs=${FUZZ_RUNS:-20000}
program_runs=${PROGRAM_FUZZ_RUNS:-$((runs / 10 > 0 ? runs / 10 : 1))}
CC=clang CXX=clang++ cmake -S "$top" -B "$top/build-fuzz" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DKARTELLO_FUZZ=ON -DKARTELLO_SANITIZE=ON -DKARTELLO_TESTS=OFF -DKARTELLO_BENCH=OFF \
  -DKARTELLO_WINDOW=OFF >/dev/null
cmake --build "$top/build-fuzz" -j"$jobs"
cd "$top/build-fuzz"
for target in fuzz/*_fuzz; do
  name=$(basename "$target")
  corpus="$top/fuzz/corpus/$name"
  work="$top/build-fuzz/corpus-$name"
  mkdir -p "$work"
  count=$runs
  if grep -q "deck_run.h" "$top/fuzz/$name.cpp"; then count=$program_runs; fi
  echo "fuzz: $name, $count runs"
  if [ -d "$corpus" ]; then
    "$target" -runs="$count" -rss_limit_mb=2048 "$work" "$corpus" >"fuzz-$name.log" 2>&1 ||
      { tail -40 "fuzz-$name.log"; exit 1; }
  else
    "$target" -runs="$count" -rss_limit_mb=2048 "$work" >"fuzz-$name.log" 2>&1 ||
      { tail -40 "fuzz-$name.log"; exit 1; }
  fi
done
echo "fuzz: every target ran its inputs without a fault"
