#!/usr/bin/env bash
# A load that fails leaves the database name as it was; size limits that
# cannot be had name the real limit.
source "$(dirname "$0")/lib.sh"

cp "$E2E_DIR/../../samples/disk1.img" "$WORK/disk1.img"
printf 'not a database\r\n' > "$WORK/OTHER.DIR"
export TALICNF="$WORK/" TALDISP=VGA TALDRIVES="A=$WORK/disk1.img"

start_session "'$TAL_BIN'"
through_startup >/dev/null
keys a i
wait_for "Hit space bar to read next disk from drive A" 5 >/dev/null
keys Space
wait_for "Volume name: SYSTEM DISK" 5 >/dev/null
wait_for "Hit space bar to read next disk" 5 >/dev/null
keys x
esc
keys g
check "merge question" wait_for "Merge with in-memory database?" 5
keys n
wait_for "Do you want to do this?" 5 >/dev/null
keys y
wait_for "database file name or ESC:" 5 >/dev/null
keys Home C-End
keys -l "OTHER.DIR"
keys Enter
check "the file is no database" wait_for "OTHER.DIR is not a TALLYVOL database!" 5
keys Space
keys d
check "the database name is still the one before" wait_re "Current database name: .*TALLYVOL\\.DIR" 5
stop_session

# A limit the memory cannot hold: the message names what the tables need.
start_session "'$TAL_BIN'"
through_startup >/dev/null
keys o z f 9 9 9 9 9 9 9 9 Enter
keys End Up Enter
check "the limit named" wait_re "The tables for these limits need [0-9]+ bytes; [0-9]+ bytes can be had" 10
check "then the question" wait_for "Not enough memory.  Do you want to give up and return to DOS?" 5
keys n
stop_session

finish
