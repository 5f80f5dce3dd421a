#!/usr/bin/env bash
# The terminal as it is: in a locale that is not UTF-8 the lines come from
# the terminal's alternate character set and nothing else but ASCII is sent;
# a terminal that cannot move the cursor is told so and the program ends.
source "$(dirname "$0")/lib.sh"

export TALICNF="$WORK/" TALDISP=VGA
raw_screen() { tmx capture-pane -e -p -t t; }

start_session "env LANG=C LC_ALL=C '$TAL_BIN'"
through_startup >/dev/null
check "C locale: the menu box is drawn from the alternate set" \
    bash -c "tmux -L '$SOCK' capture-pane -e -p -t t | grep -qF $'\x0elqqqqqqqqqq'"
check "C locale: nothing but ASCII reaches the terminal" \
    bash -c "! tmux -L '$SOCK' capture-pane -p -t t | LC_ALL=C grep -q '[^ -~]'"
stop_session

start_session "env LANG=C.UTF-8 LC_ALL=C.UTF-8 '$TAL_BIN'"
through_startup >/dev/null
check "UTF-8 locale: the box is drawn with the PC's own double lines" wait_for "╔═══" 5
stop_session

start_session "env TERM=dumb '$TAL_BIN'"
check "TERM=dumb: says the terminal cannot move the cursor" wait_for "cannot move the cursor" 10
check "and ends with status 1" bash -c "wait_for_status() { for i in \$(seq 50); do [ -s '$WORK/status' ] && break; sleep 0.1; done; [ \"\$(cat '$WORK/status')\" = 1 ]; }; wait_for_status"
stop_session

finish
