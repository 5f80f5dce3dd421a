#!/usr/bin/env bash
# At home on Linux: a host folder with a long name in TALICNF/TALIDIR and
# typed at the name prompt; the emergency copy written to the working folder
# when it cannot go beside the database; keys typed during the start-up
# banner swallowed; the copy offered at the next start, loaded as unsaved
# changes to the database and removed by the next save.
source "$(dirname "$0")/lib.sh"

said() { tmx capture-pane -p -J -t t | grep -qF -- "$1"; }
mkdir -p "$WORK/disks" "$WORK/catalogues-2026"
cp "$E2E_DIR/../../samples/"disk*.img "$WORK/disks/"
export TALICNF="$WORK/catalogues-2026/" TALIDIR="$WORK/catalogues-2026/" TALDISP=VGA
export TALDRIVES="A=$WORK/disks/*.img"
export HOME="$WORK"

start_session "'$TAL_BIN'"
through_startup >/dev/null
keys a i
wait_for "Hit space bar to read next disk from drive A" 5 >/dev/null
keys Space
wait_for "Volume name: SYSTEM DISK" 5 >/dev/null
wait_for "Hit space bar to read next disk" 5 >/dev/null
keys x
esc
keys w
wait_for "database file name or ESC:" 5 >/dev/null
check "the name from TALIDIR is the folder's DOS form" wait_for "CATALO~1\\TALLYVOL.DIR" 5
keys Enter
check "saved" wait_for "Ready" 5
check "into the folder TALIDIR names" test -s "$WORK/catalogues-2026/TALLYVOL.DIR"

# A host path typed at the prompt (upper-cased as typed) names the same folder.
keys w
wait_for "database file name or ESC:" 5 >/dev/null
keys Home C-End
keys -l "./catalogues-2026/other.dir"
keys Enter
check "a host path typed at the prompt saves there" wait_for "Ready" 5
check "the file is in the folder meant" test -s "$WORK/catalogues-2026/OTHER.DIR"

# One more disk, unsaved; the copy's place beside the database is taken.
keys a i
wait_for "Hit space bar to read next disk from drive A" 5 >/dev/null
keys Space
check "a second disk indexed, not saved" wait_for "Volume name: GAMES" 5
wait_for "Hit space bar to read next disk" 5 >/dev/null
keys x
esc
mkdir "$WORK/catalogues-2026/OTHER.SAV"
kill -s TERM "$(program_pid)"
check "SIGTERM restores the terminal" terminal_restored
check "and says where the copy went instead" \
    said "they were written to $WORK/OTHER.SAV instead"
check "the copy is in the working folder" test -s "$WORK/OTHER.SAV"
stop_session

# The copy beside the database: offered after the banner, whatever was typed
# during it.
rmdir "$WORK/catalogues-2026/OTHER.SAV"
mv "$WORK/OTHER.SAV" "$WORK/catalogues-2026/OTHER.SAV"
start_session "'$TAL_BIN' '*' '$WORK/catalogues-2026/other.dir'"
wait_for "TALLYVOL disk cataloguer" 10 >/dev/null
keys Space Enter
check "the copy is offered" wait_for "Load it now in place of" 10
sleep 0.5
check "the offer stays: the early keys answered nothing" on_screen "Load it now in place of"
keys y
through_startup >/dev/null
keys d
check "the copy loaded: two disks" wait_re "^ +2  disks" 5
check "under the database's own name" wait_for "CATALO~1\\OTHER.DIR" 5
keys w
wait_for "database file name or ESC:" 5 >/dev/null
keys Enter
check "saved normally" wait_for "Ready" 5
check "the recovered copy is removed" test ! -e "$WORK/catalogues-2026/OTHER.SAV"
keys q
wait_for "Return to DOS?" 5 >/dev/null
keys y
check "quit without a question about unsaved changes" terminal_restored
stop_session

# A path too long for a 60-character name is refused, never cut.
deep="$WORK/catalogues-2026"
for i in 1 2 3 4 5 6 7; do deep="$deep/very-long-folder-name-$i"; done
mkdir -p "$deep"
start_session "'$TAL_BIN' '*' '$deep/MY.DIR'"
check "a path too long is refused with a mapping suggested" wait_for "e.g. --drive D=" 10
stop_session

finish
