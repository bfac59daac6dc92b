#!/bin/sh
# Installs what a fresh Debian 12 machine lacks for Kartello:
#   setup.sh run    what building and running the program needs
#   setup.sh test   that, and the tools of the test suite
# Only missing packages are installed, as root or through sudo. Without
# either, it prints the apt-get line to run and fails.
set -eu

run_packages="build-essential cmake ninja-build pkg-config
  libfreetype-dev libpng-dev zlib1g-dev libsdl2-dev libx11-dev libncurses-dev
  libcli11-dev nlohmann-json3-dev libcsv-dev libstb-dev libutf8proc-dev libcairo2-dev liburing-dev
  xfonts-shinonome unifont fonts-ipafont-gothic"
test_packages="libgtest-dev googletest libbenchmark-dev
  clang clang-format libclang-rt-14-dev
  poppler-utils xvfb xauth x11-apps xclip xdotool tmux strace ripgrep
  man-db zsh desktop-file-utils"

case "${1:-run}" in
  run) packages=$run_packages ;;
  test) packages="$run_packages $test_packages" ;;
  *)
    echo "usage: $0 [run | test]" >&2
    exit 2
    ;;
esac

missing=""
for p in $packages; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
done
[ -z "$missing" ] && exit 0

if [ "$(id -u)" -eq 0 ]; then
  sudo=""
elif command -v sudo >/dev/null 2>&1; then
  sudo="sudo"
else
  echo "Kartello needs these Debian packages. As root, run:" >&2
  echo "  apt-get update && apt-get install -y$missing" >&2
  exit 1
fi
echo "Installing:$missing" >&2
export DEBIAN_FRONTEND=noninteractive
log=$(mktemp)
# shellcheck disable=SC2086
if ! { $sudo apt-get update -qq && $sudo apt-get install -y -qq --no-install-recommends $missing; } \
  >"$log" 2>&1; then
  cat "$log" >&2
  rm -f "$log"
  echo "The install failed. As root, run:" >&2
  echo "  apt-get update && apt-get install -y$missing" >&2
  exit 1
fi
rm -f "$log"
