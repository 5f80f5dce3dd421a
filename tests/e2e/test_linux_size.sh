#!/usr/bin/env bash
# The screen takes the terminal's size (at least 80 x 25), and a new one
# from the next clear on: a larger terminal centres the menus in more columns
# and gives more rows; a terminal too small shows one centred line with the
# size needed, and the whole screen comes back when it is large enough.
source "$(dirname "$0")/lib.sh"

mkdir -p "$WORK/folder"
for i in $(seq 100 159); do echo "file $i" > "$WORK/folder/F$i.TXT"; done
export TALICNF="$WORK/" TALDISP=VGA TALDRIVES="B=$WORK/folder"

# The program starts once the window has the size wanted.
sized_start() {
    rm -f "$WORK/go"
    start_session "while [ ! -e '$WORK/go' ]; do sleep 0.05; done; '$TAL_BIN'"
    tmx resize-window -t t -x "$1" -y "$2"
    local i
    for ((i = 0; i < 100; i++)); do
        [ "$(tmx display -p -t t '#{pane_width}x#{pane_height}')" = "$1x$2" ] && break
        sleep 0.05
    done
    touch "$WORK/go"
}

sized_start 120 40
through_startup >/dev/null
check "at 120 x 40 the main menu is centred in 120 columns" bash -c "[ \"\$(tmux -L '$SOCK' capture-pane -p -t t | grep -m1 '╔' | sed 's/╔.*//' | wc -c)\" -eq 25 ]"
# A listing gets the rows below the 17 of the menu, less the prompt's: the
# heading and 21 files.
keys C-d
wait_for "enter path and file spec" 5 >/dev/null
keys -l 'B:\*.*'
keys Enter
wait_for "--More--" 5 >/dev/null
check "the first page of a listing has all 22 rows below the menu" \
    bash -c "tmux -L '$SOCK' capture-pane -p -t t | grep -q 'F120.TXT' && ! tmux -L '$SOCK' capture-pane -p -t t | grep -q 'F121.TXT'"
check "and the first line is still there" on_screen "F100.TXT"
for i in 1 2 3 4; do on_screen "--More--" && keys Space; sleep 0.3; done
wait_for "Hit any key to return to menu" 5 >/dev/null
keys Space
keys d
check "the statistics are below the menu" wait_for "Current database name:" 5
tmx resize-window -t t -x 60 -y 15
check "shrunk to 60 x 15: one line with the size needed" wait_for "Please make the terminal at least 120 x 40 (it is 60 x 15)" 5
check "and nothing else" bash -c "[ \"\$(tmux -L '$SOCK' capture-pane -p -t t | grep -cv '^ *$')\" -eq 1 ]"
tmx resize-window -t t -x 120 -y 40
check "grown back: the whole menu" wait_for "Tallyvol Main Menu" 5
check "and what was below it" wait_for "Current database name:" 5
# Resized to 100 x 30: the screen that is there waits for the terminal; the
# next menu takes the new size.
tmx resize-window -t t -x 100 -y 30
check "shrunk below the screen: the size needed" wait_for "Please make the terminal at least 120 x 40 (it is 100 x 30)" 5
keys o
check "the next menu is drawn in 100 x 30" wait_for "Primary Configuration Menu" 5
# The 38 columns of its box start at 31 in 100 (41 in 120, 21 in 80).
check "centred in 100 columns" bash -c "tmux -L '$SOCK' capture-pane -p -t t | grep -m1 '╔' | grep -qE '^ {30,32}╔═{36}╗'"
stop_session

sized_start 40 10
check "started at 40 x 10: the size needed" wait_for "Terminal too small: 80 x 25 needed" 10
tmx resize-window -t t -x 80 -y 25
through_startup >/dev/null
check "grown to 80 x 25: the screen comes back whole" wait_for "Tallyvol Main Menu" 5
stop_session

finish
