#!/bin/sh
# Checks that every C++ source of the project is formatted by .clang-format.
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
find src tests bench fuzz \( -name '*.cpp' -o -name '*.h' \) -print0 |
  xargs -0 clang-format --dry-run --Werror
echo "clang-format: every source is formatted"
