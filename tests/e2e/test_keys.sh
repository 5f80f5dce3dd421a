#!/usr/bin/env bash
# Keys typed in a real terminal reach get_key as the PC key codes.
source "$(dirname "$0")/lib.sh"

tool="$(dirname "$TAL_BIN")/tool_getkey"
[ -x "$tool" ] || { echo "tool_getkey not built"; echo "0 passed, 1 failed"; exit 1; }
start_session "'$tool'"
check "tool started" wait_for "tool_getkey ready" 5

n=0
while read -r key code; do
    [ -z "$key" ] && continue
    n=$((n + 1))
    keys "$key"
    check "$key gives $code" wait_for "key $n: $code" 3
done <<'KEYS'
F1 3b00
F2 3c00
F3 3d00
F4 3e00
F5 3f00
F6 4000
F7 4100
F8 4200
F9 4300
F10 4400
S-F1 5400
M-F1 6800
C-F1 5e00
Up 4800
Down 5000
Left 4b00
Right 4d00
Home 4700
End 4f00
PPage 4900
NPage 5100
IC 5200
DC 5300
C-Left 7300
C-Right 7400
C-End 7500
M-a 1e00
M-q 1000
M-z 2c00
a 0061
Z 005a
C-a 0001
C-c 0003
BSpace 0008
Tab 0009
Enter 000d
Escape 001b
KEYS
keys Escape
sleep 0.2
keys Escape
check "quits and restores the terminal" terminal_restored
finish
