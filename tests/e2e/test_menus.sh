#!/usr/bin/env bash
# Walking the menus of the real program with keys and the mouse.
source "$(dirname "$0")/lib.sh"

export TALICNF="$WORK/" TALDISP=VGA
start_session "'$TAL_BIN'"
through_startup >/dev/null

# Every submenu opens and Esc (or R) goes back.
keys p; check "listing menu" wait_for "File/volume listing Menu" 3
keys o; check "configuration from the listing menu" wait_for "Primary Configuration Menu" 3
keys Escape; check "back to the listing menu" wait_for "File/volume listing Menu" 3
keys r; check "back to the main menu" wait_for "Tallyvol Main Menu" 3
keys a; check "indexing menu" wait_for "Tallyvol Indexing Menu" 3
keys Escape; wait_for "Tallyvol Main Menu" 3 >/dev/null
keys o
for pair in "p:Printer configuration menu" "z:Database size limits" "i:Indexing configuration menu" \
            "m:Screen, keyboard and miscellaneous configuration" "d:Default Sorting and Selection Options" \
            "w:Output fields configuration menu" "f:Output format configuration menu"; do
    key=${pair%%:*} title=${pair#*:}
    keys "$key"
    check "submenu $title" wait_for "$title" 3
    keys r
    wait_for "Primary Configuration Menu" 3 >/dev/null
done
keys m v; check "video menu" wait_for "Video board configuration" 3
keys r r; wait_for "Primary Configuration Menu" 3 >/dev/null

# Change a yes/no, a number, a choice, a string and a drive letter.
keys i
wait_for "Indexing configuration menu" 3 >/dev/null
keys b; check "yes/no toggled" wait_for "Ask Before replacing                                  YES" 3
keys c; check "choice cycled" wait_for "ARC     YES" 3
keys 1 c; check "drive letter" wait_for "Indexing drive number 1                                 C" 3
keys g G A M E S Enter; check "string edited" wait_for "Auto cateGory string          GAMES" 3
keys r z f 1 2 3 4 Enter; check "number edited" wait_for "Maximum number of Files              1234" 3
keys m; check "allocate and show status" wait_for "(1234 max)" 3
keys r r; wait_for "Tallyvol Main Menu" 3 >/dev/null

# A refused number beeps and keeps the old value.
keys o z f x y Enter
check "refused number left on screen until redrawn" wait_re "Maximum number of Files +xy" 3
keys r z
check "refused number kept the value" wait_re "Maximum number of Files +1234" 3
keys r r; wait_for "Tallyvol Main Menu" 3 >/dev/null

# The shell and back.
keys s
check "shell started" wait_for "Loading secondary command processor, type EXIT to return to TALLYVOL" 5
keys "exit" Enter
check "menu after the shell" wait_for "Tallyvol Main Menu" 5

# The mouse: on, then a right click acts (Enter) on the item under the bar.
keys o m
wait_for "Screen, keyboard and miscellaneous configuration" 3 >/dev/null
keys m
check "mouse switched on" wait_re "Use Mouse +YES" 3
# The bar is on "Mouse Sensitivity" now. Moving the mouse down four rows
# (64 mickeys) is one Down: "Set Colors"; a right click is Enter.
for row in 5 6 7 8 9; do mouse_at 35 10 "$row"; sleep 0.05; done
sleep 0.3
mouse_at 2 10 9; mouse_at 3 10 9
check "mouse movement and right click open the colour screen" wait_for "Use + and - keys to cycle" 3
keys Enter
wait_for "Screen, keyboard and miscellaneous configuration" 3 >/dev/null
# Enter moved the bar down to "Video board configuration"; a left click
# is Space and opens it.
mouse_at 0 10 9; mouse_at 3 10 9
check "left click acts" wait_for "Video board configuration" 3
keys r
wait_for "Screen, keyboard and miscellaneous configuration" 3 >/dev/null
keys r r
wait_for "Tallyvol Main Menu" 3 >/dev/null

keys q; check "quit question with nothing unsaved" wait_for "Return to DOS?" 3
keys Enter
check "terminal restored after the menus" terminal_restored
finish
