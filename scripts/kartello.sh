#!/bin/sh
# Sets up the machine, builds Kartello and starts it in the current directory,
# which holds the settings file and, by default, is drive A.
set -eu
here=$(pwd)
scripts=$(cd "$(dirname "$0")" && pwd)
"$scripts/setup.sh"
"$scripts/build.sh"
cd "$here"
exec "$scripts/../build/kartello" "$@"
