#!/bin/sh
# The whole search in the real terminal backend, inside a detached tmux
# session of 80x25, against the same search headless and against ripgrep on
# the same deck, in the same run (warm cache).
#   bench/search_terminal.sh [DECK_DIR] [BINARY]
# DECK_DIR is a deck written by make_deck or by search_bench (default: the
# 100,000-card deck of search_bench). The time runs from the RETURN that
# starts the scan until the card screen shows the page again.
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)
deck=${1:-/tmp/kartello-search-bench/deck-100000}
binary=${2:-$top/build/kartello}
word=QQQQ
sock=kartello-bench-$$
tm() { tmux -L "$sock" "$@"; }
now() { date +%s.%N; }
pane() { tm capture-pane -p; }
trap 'tm kill-server 2>/dev/null || true' EXIT

[ -f "$deck/KEMO_DAT.DEF" ] || { echo "no deck in $deck" >&2; exit 2; }
rg -F -l "$word" "$deck" >/dev/null || true  # warm the cache

tm new-session -d -x 80 -y 25 -c "$deck" "$binary --terminal; sleep 30"
until pane | grep -q "終了"; do sleep 0.05; done
tm send-keys 1; sleep 0.2; tm send-keys 1
until pane | grep -q "^PAGE = 1"; do sleep 0.05; done
tm send-keys k; sleep 0.2; tm send-keys 0; sleep 0.2
tm send-keys -l "$word"; tm send-keys Enter
until pane | grep -q "検索文字( 2 )"; do sleep 0.02; done
start=$(now)
tm send-keys Enter
# The scan is over when the page load has shown page 1 again: row 1 is
# empty and row 2 holds the page number alone.
while :; do
  shown=$(pane)
  row1=$(printf '%s\n' "$shown" | sed -n 2p)
  row2=$(printf '%s\n' "$shown" | sed -n 3p)
  case "$row2" in "PAGE = 1"*Last*) ;; "PAGE = 1"*) [ -z "$(echo "$row1" | tr -d ' ')" ] && break ;; esac
  sleep 0.005
done
terminal=$(echo "$(now) - $start" | bc -l)
tm send-keys Escape; sleep 0.3; tm send-keys 9

start=$(now)
(cd "$deck" && "$binary" --headless --keys "11k0$word{RET}{RET}" >/dev/null)
headless=$(echo "$(now) - $start" | bc -l)
start=$(now)
(cd "$deck" && rg -F -l "$word" . >/dev/null) || true
ripgrep=$(echo "$(now) - $start" | bc -l)
printf 'terminal %.3f s  headless %.3f s  rg %.3f s  terminal/rg %.2f  headless/rg %.2f\n' \
  "$terminal" "$headless" "$ripgrep" "$(echo "$terminal / $ripgrep" | bc -l)" \
  "$(echo "$headless / $ripgrep" | bc -l)"
