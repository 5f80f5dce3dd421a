#!/usr/bin/env bash
# "^D list directory" below the menu: every line listed is on the screen
# when the listing pauses, on the first page and on the later ones.
source "$(dirname "$0")/lib.sh"

mkdir -p "$WORK/folder"
for i in $(seq 100 159); do echo "file $i" > "$WORK/folder/F$i.TXT"; done
export TALICNF="$WORK/" TALDISP=VGA TALDRIVES="B=$WORK/folder"

start_session "'$TAL_BIN'"
through_startup >/dev/null
keys C-d
wait_for "enter path and file spec" 5 >/dev/null
keys -l 'B:\*.*'
keys Enter
check "the listing pauses" wait_for "--More--" 5
check "the first file is still on the screen at the first pause" on_screen "F100.TXT"
# The last line listed before the pause is the one above the prompt.
last=$(screen_text | grep -oE 'F1[0-9]{2}\.TXT' | tail -n 1)
keys Space
check "the next page starts with the file after it" \
    wait_for "F$(( ${last:1:3} + 1 )).TXT" 5
check "and pauses again" wait_for "--More--" 5
first=$(screen_text | grep -oE 'F1[0-9]{2}\.TXT' | head -n 1)
check "with nothing scrolled away unseen" test "$first" = "F$(( ${last:1:3} + 1 )).TXT"
stop_session
finish
