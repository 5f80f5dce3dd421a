#!/usr/bin/env bash
# Housekeeping in the real program: the demo disks indexed twice under
# different names, the duplicate, unique and not-backed-up listings, the
# volume listing on the screen and in a disk file, renaming, removing, the
# duplicate-name check of a merge, purging, and the result saved and loaded.
source "$(dirname "$0")/lib.sh"

mkdir -p "$WORK/disks"
cp "$E2E_DIR/../../samples/"disk*.img "$WORK/disks/"
export TALICNF="$WORK/" TALDISP=VGA
export TALDRIVES="A=$WORK/disks/*.img"

# index_all: the three demo disks through the changer, the unlabeled one
# named UTILS by hand; back at the main menu.
index_all() {
    keys a i
    wait_for "Hit space bar to read next disk from drive A" 5 >/dev/null
    keys Space
    wait_for "Volume name: SYSTEM DISK" 5 >/dev/null
    keys Space
    wait_for "Volume name: GAMES" 5 >/dev/null
    keys Space
    wait_for "Enter option L,E,D,ENTER:" 5 >/dev/null
    keys e
    wait_for "Enter name for this disk:" 5 >/dev/null
    keys U T I L S Enter
    wait_for "Name used but not written to disk" 5 >/dev/null
    keys Space
    wait_for "Hit Y to retry, N to cancel operation:" 5 >/dev/null
    keys n
    wait_for "any other key if done" 5 >/dev/null
    keys x
    esc
    wait_for "Tallyvol Main Menu" 5 >/dev/null
}

# rename OLD NEW: "ReName a disk in database".
rename() {
    keys n
    wait_for "Enter old disk name:" 5 >/dev/null
    keys -l "$1"
    keys Enter
    wait_for "Enter new disk name:" 5 >/dev/null
    keys -l "$2"
    keys Enter
}

# back: out of a listing (one page or more), at the listing menu again.
back() {
    wait_re "Hit any key to return to menu\.\.\.|or Q for menu---" 5 >/dev/null
    if on_screen "or Q for menu---"; then keys q; else keys Space; fi
    wait_for "File/volume listing Menu" 5 >/dev/null
}

save() {
    keys w
    wait_for "database file name or ESC:" 5 >/dev/null
    keys Enter
    wait_for "Ready" 5 >/dev/null
}

# First run: index, rename each disk, save.
start_session "'$TAL_BIN'"
through_startup >/dev/null
index_all
rename "SYSTEM DISK" OLDSYS
check "rename" wait_for "Name changed to OLDSYS      in database." 5
rename GAMES OLDSYS
check "rename to a name in use refused" wait_for "That name already exists in the database" 5
rename GAMES OLDGAMES
wait_for "Name changed to OLDGAMES" 5 >/dev/null
rename UTILS OLDUTILS
wait_for "Name changed to OLDUTILS" 5 >/dev/null
save
keys q
wait_for "Return to DOS?" 5 >/dev/null
keys Enter
wait_for WRAPPER-DONE 10 >/dev/null

# Second run: the same disks again, under their own names.
start_session "'$TAL_BIN' '*' TALLYVOL.DIR"
through_startup >/dev/null
index_all

keys p d
wait_for "Enter/edit list of desired options" 5 >/dev/null
keys Enter
wait_for "Require matching date and time" 5 >/dev/null
keys y
wait_for "Require matching size" 5 >/dev/null
keys y
check "duplicates counted" wait_re "^[1-9][0-9]* of these match dup/unique/backedup criteria" 5
keys s
check "duplicate listing" wait_for "Duplicate File Listing" 5
check "a file on both disks" bash -c "[ \$(tmux -L '$SOCK' capture-pane -p -t t | grep -c '^COMMAND  COM') -eq 2 ]"
back

# Only the UTILS of the second run holds its files once OLDUTILS is gone.
esc
keys r
wait_for "to return to main menu:" 5 >/dev/null
keys e
wait_for "Enter name of volume to remove:" 5 >/dev/null
keys -l oldutils
keys Enter
check "remove by name" wait_for "Volume OLDUTILS    deleted" 5
keys Enter
wait_for "Tallyvol Main Menu" 5 >/dev/null

keys p u
wait_for "Enter/edit list of desired options" 5 >/dev/null
keys Enter
wait_for "Require matching date and time" 5 >/dev/null
keys y y
wait_re "^[1-9][0-9]* of these match dup/unique/backedup criteria" 5 >/dev/null
keys s
check "unique listing" wait_for "Unique File Listing" 5
check "unique files are those of UTILS" bash -c "tmux -L '$SOCK' capture-pane -p -t t | grep -q ' UTILS ' && ! tmux -L '$SOCK' capture-pane -p -t t | grep -q ' OLD'"
back

keys b
wait_for "disk to check for backups:" 5 >/dev/null
keys -l utils
keys Enter
wait_for "Enter/edit list of desired options" 5 >/dev/null
keys Enter
wait_re "of these match dup/unique/backedup criteria" 5 >/dev/null
keys s
check "not backed up listing" wait_for "Unbacked up files on UTILS" 5
back

keys v
wait_for "Enter option 0,1,2,3,U or ESC:" 5 >/dev/null
keys 0
wait_for "Print volume comments and categories?" 5 >/dev/null
keys n
wait_for "(P/S/D/E)?" 5 >/dev/null
keys s
check "volume listing on the screen" wait_for " Volume Listing" 5
check "five disks listed" bash -c "[ \$(tmux -L '$SOCK' capture-pane -p -t t | grep -cE '362496 +[0-9]+ +[0-9]+ ') -eq 5 ]"
back
keys v
wait_for "Enter option 0,1,2,3,U or ESC:" 5 >/dev/null
keys 1
wait_for "Print volume comments and categories?" 5 >/dev/null
keys n
wait_for "(P/S/D/E)?" 5 >/dev/null
keys d
wait_for "Enter disk file name:" 5 >/dev/null
keys -l "C:$(echo "$WORK" | tr / '\\')\\VOLS.TXT"
keys Enter
wait_for "Do you want headers in disk file?" 5 >/dev/null
keys y
wait_for "File/volume listing Menu" 5 >/dev/null
check "volume listing in a disk file" bash -c "grep -q 'Volume Listing' '$WORK/VOLS.TXT' && [ \$(grep -c '362496' '$WORK/VOLS.TXT') -eq 5 ]"
esc
wait_for "Tallyvol Main Menu" 5 >/dev/null

# Saved, then merged with itself: every name twice, shown, then purged.
save
keys g
wait_for "Merge with in-memory database?" 5 >/dev/null
keys y
wait_for "database file name or ESC:" 5 >/dev/null
keys Enter
check "duplicate-name check after the merge" wait_for "Duplicate Volume Listing" 5
wait_for "Hit any key to return to menu..." 5 >/dev/null
keys Space
wait_for "Tallyvol Main Menu" 5 >/dev/null
keys v
check "purge" wait_for "5 duplicates removed" 5
save
keys q
wait_for "Return to DOS?" 5 >/dev/null
keys Enter
check "terminal restored" terminal_restored

# Third run: what was saved loads back.
start_session "'$TAL_BIN' '*' TALLYVOL.DIR"
through_startup >/dev/null
keys p C-v
check "quick volume list after reloading" wait_for " Volume Listing" 5
check "the five disks, by name" bash -c "tmux -L '$SOCK' capture-pane -p -t t | grep -oE '^(GAMES|OLDGAMES|OLDSYS|SYSTEM DISK|UTILS|OLDUTILS) ' | tr -d ' ' | paste -sd, | grep -qx 'GAMES,OLDGAMES,OLDSYS,SYSTEMDISK,UTILS'"
back
esc
keys C-q
check "quick quit" terminal_restored

finish
