#!/usr/bin/env bash
# A host folder 30 levels deep indexed through the menu: every directory
# whose path the catalogue can keep (254 characters) is recorded with its
# file, the one beyond is reported once as too deep, and the run goes on.
source "$(dirname "$0")/lib.sh"

# Each level is "\LEVEL-~1" (9 characters) on the drive: level 28 is 252
# long, level 29 (261) is too deep.
dir="$WORK/deep"
for i in $(seq -w 1 30); do
    dir="$dir/level-directory-$i"
    mkdir -p "$dir"
    echo "level $i" > "$dir/file-at-level-$i.txt"
done
level() { local p="A:" i; for ((i = 1; i <= $1; i++)); do p="$p\\LEVEL-~1"; done; echo "$p"; }
export TALICNF="$WORK/" TALDISP=VGA TALDRIVES="A=$WORK/deep"

start_session "'$TAL_BIN'"
through_startup >/dev/null
keys a i
wait_for "Hit space bar to read next disk from drive A" 5 >/dev/null
keys Space
check "folder without a label" wait_for "Enter option L,E,D,ENTER:" 5
keys e
wait_for "Enter name for this disk:" 5 >/dev/null
keys D E E P Enter
check "the directory past the catalogue is reported" wait_for "Directory too deep to record:" 10
# Its path, wrapped over the lines below the message.
check "with its path" bash -c "tmux -L '$SOCK' capture-pane -p -J -t t | tr -d '\n' | grep -qF 'Directory too deep to record: $(level 29)'"
check "the run goes on to the next disk" wait_for "Hit space bar to read next disk" 10
check "reported once" bash -c "[ \"\$(tmux -L '$SOCK' capture-pane -p -S - -t t | grep -c 'too deep')\" = 1 ]"
check "no level shown as empty" bash -c "! tmux -L '$SOCK' capture-pane -p -S - -t t | grep -qF 'No files found in A:\\LEVEL'"
keys x
esc
keys d
# The root and 28 directories; 28 files and the 29 .ID entries.
check "28 directories recorded" wait_re "^ +29  subdirectories" 5
check "with their files" on_screen "57  files"
esc
save_database "database saved"
check "deepest kept path in the database" grep -qaF "$(level 28 | cut -c3-)" "$WORK/TALLYVOL.DIR"
check "nothing deeper in the database" bash -c "! grep -qaF '$(level 29 | cut -c3-)' '$WORK/TALLYVOL.DIR'"
keys q
wait_for "Return to DOS?" 5 >/dev/null
keys Enter
check "quit" terminal_restored
stop_session
finish
