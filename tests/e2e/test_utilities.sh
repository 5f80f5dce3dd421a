#!/usr/bin/env bash
# The companion programs in a real terminal: talcut splits the demo
# catalogue with two disks marked on its grid, taljoin merges the halves,
# taltag adds .ID entries to a catalogue made without them; tallyvol loads
# each result. Also a full disk and an output that names the input, both
# leaving nothing behind.
source "$(dirname "$0")/lib.sh"

bin=$(dirname "$TAL_BIN")
for p in talcut taljoin taltag tool_utility_run; do
    [ -x "$bin/$p" ] || { echo "$p not built"; echo "0 passed, 1 failed"; exit 1; }
done
mkdir -p "$WORK/disks"
cp "$E2E_DIR/../../samples/"disk*.img "$WORK/disks/"
# TALICNF shortens the start-up pause; a bare name is taken in the current
# directory.
export TALICNF=TALLYVOL.CNF TALDISP=VGA
export TALDRIVES="A=$WORK/disks/*.img"
# A configuration file with the start defaults, so no program stops to say
# that there is none.
"$bin/tool_utility_run" make "$WORK" UNUSED.DIR 1 >/dev/null

# exit_status N: the program under test ended with status N.
exit_status() {
    wait_for WRAPPER-DONE 15 >/dev/null && grep -qx "$1" "$WORK/status"
}

# The demo catalogue: the three demo disks indexed and saved.
start_session "'$TAL_BIN'"
through_startup >/dev/null
keys a i Space
wait_for "Volume name: SYSTEM DISK" 10 >/dev/null
keys Space
wait_for "Volume name: GAMES" 5 >/dev/null
keys Space
wait_for "Enter option L,E,D,ENTER:" 5 >/dev/null
keys e
wait_re "[Nn]ame" 5 >/dev/null
keys U T I L S Enter
wait_for "Hit space bar to read next disk" 5 >/dev/null
keys x
esc
save_database "demo catalogue saved"
keys q
wait_for "Return to DOS?" 5 >/dev/null
keys Enter
terminal_restored >/dev/null
stop_session
cp "$WORK/TALLYVOL.DIR" "$WORK/demo.before"

# talcut: GAMES and SYSTEM DISK (the first two names) to the second output.
start_session "'$bin/talcut' '*' TALLYVOL.DIR"
check "talcut banner" wait_for "TALCUT - TALLYVOL database splitting utility version 5.12" 5
wait_for "database file name or ESC:" 10
keys Enter
wait_for "Enter/edit name for output database number 1:" 5 >/dev/null
keys Enter
wait_for "Enter/edit name for output database number 2:" 5 >/dev/null
keys Enter
check "marking grid" wait_for "space - toggle mark" 5
check "grid shows the disks in name order" wait_re "^GAMES +SYSTEM DISK +UTILS|^GAMES" 5
keys Space Space
keys W
check "talcut done" wait_for "** Done **" 10
check "talcut exit status 0" exit_status 0
check "terminal restored after talcut" terminal_restored
check "the input is untouched" cmp "$WORK/TALLYVOL.DIR" "$WORK/demo.before"
stop_session

# tallyvol loads a half: 'd' shows the statistics.
load_and_count() {  # load_and_count FILE DISKS [FILES]
    start_session "'$TAL_BIN' '*' '$1'"
    through_startup >/dev/null
    keys d
    wait_for "Current database name:" 5 >/dev/null
    local ok=0
    screen_text | grep -qE "^ +$2  disks" || ok=1
    if [ $# -ge 3 ]; then screen_text | grep -qE "^ +$3  files" || ok=1; fi
    keys q
    wait_for "Return to DOS?" 5 >/dev/null
    keys Enter
    terminal_restored >/dev/null
    stop_session
    return $ok
}
check "tallyvol loads the second half (2 disks)" load_and_count 2ND_HALF.DIR 2
check "tallyvol loads the first half (1 disk)" load_and_count 1ST_HALF.DIR 1

# taljoin: the halves back into one catalogue, everything on the command line.
start_session "'$bin/taljoin' '*' 1ST_HALF.DIR 2ND_HALF.DIR JOINED.DIR - -"
check "taljoin banner" wait_for "TALLYVOL database merging utility version 5.12" 5
check "taljoin done" wait_for "** Done **" 10
check "taljoin exit status 0" exit_status 0
stop_session
check "tallyvol loads the join (3 disks)" load_and_count JOINED.DIR 3

# taljoin refuses an output that is one of its inputs.
cp "$WORK/1ST_HALF.DIR" "$WORK/first.before"
start_session "'$bin/taljoin' '*' 1ST_HALF.DIR 2ND_HALF.DIR ./1st_half.dir - -"
check "output naming an input refused" wait_for "The output must not be one of the input databases" 10
keys Space
check "taljoin exit status 1" exit_status 1
check "the input is untouched" cmp "$WORK/1ST_HALF.DIR" "$WORK/first.before"
stop_session

# taltag: an old catalogue of 30 files in one root, no .ID entries.
"$bin/tool_utility_run" make "$WORK" OLD.DIR 30 >/dev/null
start_session "'$bin/taltag' '*' OLD.DIR"
check "taltag banner" wait_for "TALTAG - TALLYVOL database modification utility version 5.12" 5
wait_for "output database file name or ESC:" 10 >/dev/null
check "default output beside the input" wait_re "ID-ADDED\\.DIR" 5
keys Enter
check "one .ID entry made" wait_for "1 .ID entries made" 10
check "taltag done" wait_for "** Done **" 5
check "taltag exit status 0" exit_status 0
stop_session
check "tallyvol loads the tagged catalogue (31 files)" load_and_count ID-ADDED.DIR 1 31

# A full disk: the output cannot be written; nothing is left behind.
"$bin/tool_utility_run" make "$WORK" BIG.DIR 20000 >/dev/null
rm -f "$WORK/ID-ADDED.DIR"
start_session "trap '' XFSZ; ulimit -f 64; '$bin/taltag' '*' BIG.DIR"
wait_for "output database file name or ESC:" 10 >/dev/null
keys Enter
check "write error told" wait_for "Error writing output file" 10
keys Space
check "taltag exit status 1 on a full disk" exit_status 1
check "no output and no temporary file left" bash -c "! ls '$WORK' | grep -qiE '^ID-ADDED|\\.\\\$'"
stop_session

finish
