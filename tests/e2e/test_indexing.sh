#!/usr/bin/env bash
# Indexing in the real program: three demo images through the disk changer,
# a label written on the unlabelled one, a directory listed with paging,
# the database saved, loaded and saved again byte for byte, and the
# emergency copy left by SIGTERM.
source "$(dirname "$0")/lib.sh"

mkdir -p "$WORK/disks" "$WORK/folder"
cp "$E2E_DIR/../../samples/"disk*.img "$WORK/disks/"
for i in $(seq -w 1 60); do echo "file $i" > "$WORK/folder/file$i.txt"; done
export TALICNF="$WORK/" TALDISP=VGA
export TALDRIVES="A=$WORK/disks/*.img;B=$WORK/folder"

start_session "'$TAL_BIN'"
through_startup >/dev/null
keys a i
check "indexing asks for the first disk" wait_for "Hit space bar to read next disk from drive A" 5
keys Space
check "first disk read" wait_for "Volume name: SYSTEM DISK" 5
keys Space
check "second disk from the changer" wait_for "Volume name: GAMES" 5
keys Space
check "third disk has no label" wait_for "Enter option L,E,D,ENTER:" 5
keys l
check "label prompt" wait_re "[Ll]abel|name" 5
keys U T I L S Enter
check "third disk indexed under its new label" wait_for "Volume name: UTILS" 5
wait_for "Hit space bar to read next disk" 5 >/dev/null
keys x
esc
keys d
check "three disks in the catalogue" wait_re "^ +3  disks" 5
if command -v mlabel >/dev/null && command -v fsck.fat >/dev/null; then
    check "label written on the image" bash -c "MTOOLS_SKIP_CHECK=1 mlabel -s -i '$WORK/disks/disk3.img' :: | grep -q UTILS"
    check "image still clean" bash -c "fsck.fat -n '$WORK/disks/disk3.img' >/dev/null"
fi

# A directory listing of a host folder, with paging.
esc
keys a f b
esc
keys C-d
check "list directory asks for a path" wait_for "Hit return for all files on disk B" 5
keys Enter
check "listing pauses with --More--" wait_for "--More--" 5
keys Space
check "listing goes on after the pause" wait_re "FILE[0-9]+\\.TXT" 5
for i in 1 2 3 4 5 6; do on_screen "--More--" && keys Space; sleep 0.3; done
wait_for "Tallyvol Main Menu" 5 >/dev/null || keys Space

# Save, leave.
through_startup >/dev/null
save_database "database saved"
quit_to_dos "quit after saving"
stop_session

# Load it into a fresh program and save under another name.
cp "$WORK/TALLYVOL.DIR" "$WORK/first.dir"
start_session "'$TAL_BIN' '*' TALLYVOL.DIR"
through_startup >/dev/null
keys d
check "loaded three disks" wait_re "^ +3  disks" 5
keys w
wait_for "database file name or ESC:" 5 >/dev/null
keys C-End
keys -l "C:$(echo "$WORK" | tr / '\\')\\SECOND.DIR"
keys Enter
check "saved again" wait_for "Ready" 5
check "second save is byte for byte the first" cmp "$WORK/first.dir" "$WORK/SECOND.DIR"

# Unsaved changes and SIGTERM: the emergency copy beside the database.
keys a i Space
wait_for "Volume name:" 5 >/dev/null || true
sleep 0.5
keys x
esc
kill -s TERM "$(program_pid)"
check "SIGTERM restores the terminal" terminal_restored
# The database is now SECOND.DIR, the name it was last saved under.
check "emergency copy written" test -s "$WORK/SECOND.SAV"
check "database untouched" cmp "$WORK/first.dir" "$WORK/SECOND.DIR"
stop_session

# SIGHUP does the same.
rm -f "$WORK/SECOND.SAV"
start_session "'$TAL_BIN' '*' SECOND.DIR"
through_startup >/dev/null
keys a i Space
wait_for "Hit space bar to read next disk" 5 >/dev/null
sleep 0.5
keys x
esc
kill -s HUP "$(program_pid)"
check "SIGHUP restores the terminal" terminal_restored
check "SIGHUP leaves the emergency copy" test -s "$WORK/SECOND.SAV"
check "database untouched after SIGHUP" cmp "$WORK/first.dir" "$WORK/SECOND.DIR"
stop_session

# The next start names the copy; it loads.
start_session "'$TAL_BIN' '*' SECOND.DIR"
check "the next start tells of the copy" wait_for "SECOND.SAV" 15
wait_for "in place of" 5 >/dev/null
keys n
through_startup >/dev/null
stop_session
start_session "'$TAL_BIN' '*' SECOND.SAV"
through_startup >/dev/null
keys d
check "the emergency copy loads" wait_re "^ +3  disks" 5

# Size limits with a database in memory: No keeps them, Yes empties it.
keys o z f 5 0 0 0 Enter r
check "size limits question" wait_for "Size limits cannot be changed with a database in memory." 5
keys n
wait_for "Primary Configuration Menu" 5 >/dev/null
keys z
check "No kept the old limit" wait_re "Maximum number of Files +3000" 5
keys f 5 0 0 0 Enter r
wait_for "Do you want to erase data in memory?" 5 >/dev/null
keys y
wait_for "Primary Configuration Menu" 5 >/dev/null
keys r
wait_for "Tallyvol Main Menu" 5 >/dev/null
keys d
check "Yes emptied the catalogue" wait_re "^ +0  disks +\\(300 max\\)" 5
check "and applied the new limit" wait_re "\\(5000 max\\)" 5

# Quitting with unsaved changes warns and defaults to No, also ^Q.
keys a i Space
wait_for "Volume name: SYSTEM DISK" 5 >/dev/null
wait_for "Hit space bar to read next disk" 5 >/dev/null
keys x
esc
keys q
check "unsaved warning" wait_for "Warning: in-memory data has not been saved to disk" 5
keys Enter
sleep 0.3
check "Enter (No) stays in the program" running
keys C-q
check "quick quit still asks" wait_for "Return to DOS?" 5
keys y
check "quit after the questions" terminal_restored
stop_session
finish
