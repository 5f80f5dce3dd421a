#!/usr/bin/env bash
# Every way out hands the terminal back as it was found; an outside SIGINT
# is only the Ctrl-Break; resizing never garbles the screen; an emergency
# copy that cannot be written is told on the restored terminal.
source "$(dirname "$0")/lib.sh"

export TALICNF="$WORK/"

for sig in HUP TERM SEGV ABRT; do
    start_session "'$TAL_BIN'"
    through_startup >/dev/null
    pid=$(program_pid)
    kill -s "$sig" "$pid"
    check "SIG$sig restores the terminal" terminal_restored
    check "SIG$sig ends the program with a failure status" bash -c "[ \"\$(cat '$WORK/status')\" -ne 0 ]"
    stop_session
done

start_session "'$TAL_BIN'"
through_startup >/dev/null
kill -s INT "$(program_pid)"
sleep 0.5
check "SIGINT from outside leaves the program running" running

for size in 100x40 20x5 3x2 1x1 132x50 40x12 80x25 10x3 200x60 79x24 \
            81x26 2x30 60x1 120x10 5x5 90x45 30x30 1x25 80x2 80x25; do
    tmx resize-window -t t -x "${size%x*}" -y "${size#*x}"
    sleep 0.05
done
sleep 0.5
check "still running after twenty resizes" running
check "menu redrawn after the resizes" wait_for "Tallyvol Main Menu" 5
keys d
check "statistics after the resizes" wait_for "Current database name:" 5
keys q
wait_for "Return to DOS?" 5 >/dev/null
keys Enter
check "exit after resizes restores the terminal" terminal_restored
stop_session

# Unsaved changes and a SIGTERM, but the copy's name is taken by a directory.
said() { tmx capture-pane -p -J -t t | grep -qF -- "$1"; }
cp "$E2E_DIR/../../samples/disk1.img" "$WORK/disk1.img"
export TALDRIVES="A=$WORK/disk1.img"
# The copy's other places, the working folder ($WORK) and the home folder,
# are in the way too.
mkdir -p "$WORK/home/TALLYVOL.SAV"
export HOME="$WORK/home"
start_session "'$TAL_BIN'"
through_startup >/dev/null
keys a i
wait_for "Hit space bar to read next disk from drive A" 5 >/dev/null
keys Space
check "a disk indexed, not saved" wait_for "Volume name: SYSTEM DISK" 5
wait_for "Hit space bar to read next disk" 5 >/dev/null
keys x
esc
mkdir "$WORK/TALLYVOL.SAV"
kill -s TERM "$(program_pid)"
check "SIGTERM with the copy unwritable restores the terminal" terminal_restored
check "and says there what was lost and where" \
    said "tallyvol: unsaved changes could not be written to $WORK/TALLYVOL.SAV"
empty_dir() { [ -d "$1" ] && [ -z "$(ls -A "$1")" ]; }
check "the directory in the copy's way is left as it was" empty_dir "$WORK/TALLYVOL.SAV"
stop_session

finish
