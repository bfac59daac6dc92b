#!/bin/sh
# Sets up the machine, builds Kartello and starts it in the current directory,
# which holds the settings file and, by default, is drive A.
set -eu
here=$(pwd)
scripts=$(cd "$(dirname "$0")" && pwd)
# The set-up and the build report on standard error, so that standard output
# is the program's own (--dump-text - writes there).
"$scripts/setup.sh" >&2
"$scripts/build.sh" >&2
cd "$here"
exec "$scripts/../build/kartello" "$@"
