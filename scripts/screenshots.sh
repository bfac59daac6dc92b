#!/bin/sh
# Makes the README's pictures with the program itself, each in an empty
# folder from a key script: the main menu and the steps of "Your first
# card". Run after a build; the pictures go to docs/.
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)
program=${KARTELLO:-$top/build/kartello}
deck=$(mktemp -d)
trap 'rm -rf "$deck"' EXIT
shot() {
  rm -rf "$deck"/*
  (cd "$deck" && "$program" --headless --keys "$1" --screenshot "$top/docs/$2")
  echo "docs/$2"
}
shot '1' screenshot.png
shot '' first-card-1-start.png
shot '11' first-card-2-data-menu.png
shot '111' first-card-3-card.png
shot '111{RET}Hello, card' first-card-4-typing.png
shot '111{RET}Hello, card{RET}' first-card-5-stored.png
shot '111{RET}Hello, card{RET}{DOWN}{DOWN}{RET}カード{RET}' first-card-6-rows.png
shot '111{RET}Hello, card{RET}{ESC}' first-card-7-saved.png
