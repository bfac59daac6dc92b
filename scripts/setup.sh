#!/bin/sh
# Installs what a fresh Debian 12 machine lacks to build, run and test Kartello.
# Only missing packages are installed; apt-get runs through sudo when not root.
set -eu

packages="build-essential cmake pkg-config git
  libfreetype-dev libpng-dev zlib1g-dev libsdl2-dev libx11-dev libncurses-dev
  libgtest-dev googletest libbenchmark-dev
  xfonts-shinonome unifont
  libcli11-dev nlohmann-json3-dev libcsv-dev libstb-dev libutf8proc-dev
  libcairo2-dev fonts-ipafont-gothic poppler-utils
  clang clang-format libclang-rt-14-dev
  xvfb xauth x11-apps tmux strace ripgrep"

missing=""
for p in $packages; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
done
[ -z "$missing" ] && exit 0

if [ "$(id -u)" -eq 0 ]; then sudo=""; else sudo="sudo"; fi
echo "Installing:$missing"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
# shellcheck disable=SC2086
$sudo apt-get install -y -qq --no-install-recommends $missing
