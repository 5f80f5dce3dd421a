#!/bin/bash
# Bytes the renderer sends to the terminal: the first full screen, one
# changed cell, one changed line, 2000 lines written through the console
# driver, and scrolling output shown line by line. Runs tool_keyecho in a
# private tmux server and records the pane's output with pipe-pane.
#   bench/bench_render.sh [path/to/tool_keyecho]
set -euo pipefail

tool=${1:-$(dirname "$0")/../build/tool_keyecho}
[[ -x $tool ]] || { echo "tool_keyecho not found: $tool (give its path)" >&2; exit 1; }
tool=$(realpath "$tool")
work=$(mktemp -d)
sock="talbench$$"
trap 'tmux -L "$sock" kill-server 2>/dev/null || true; rm -rf "$work"' EXIT

out=$work/pane.out
: > "$out"
tmux -L "$sock" -f /dev/null new-session -d -x 80 -y 25 "sleep 0.5; exec '$tool'"
tmux -L "$sock" pipe-pane -o "cat >> '$out'"

size() { stat -c %s "$out"; }
settle() { sleep 0.3; }

sleep 1.2
first=$(size)

n=20
before=$(size)
for ((i = 0; i < n; i++)); do
    tmux -L "$sock" send-keys C-t
    sleep 0.06
done
settle
cell=$(( ($(size) - before) / n ))

before=$(size)
for ((i = 0; i < n; i++)); do
    tmux -L "$sock" send-keys a
    sleep 0.06
done
settle
line=$(( ($(size) - before) / n ))

before=$(size)
start=$(date +%s%N)
tmux -L "$sock" send-keys C-p
# The tool shows the key line when the 2000 lines are done.
for ((i = 0; i < 100; i++)); do
    tmux -L "$sock" capture-pane -p | grep -q "key $((n + 1)):" && break
    sleep 0.05
done
ms=$(( ($(date +%s%N) - start) / 1000000 ))
settle
burst=$(( $(size) - before ))

before=$(size)
tmux -L "$sock" send-keys C-l
sleep 1
scroll=$(( ($(size) - before) / 40 ))

tmux -L "$sock" send-keys C-q
echo "first full screen:         $first bytes"
echo "one changed cell:          $cell bytes per change"
echo "key line update:           $line bytes per key"
echo "2000 lines via console:    $burst bytes in total, shown within ${ms} ms"
echo "scrolling, each line shown: $scroll bytes per line"
