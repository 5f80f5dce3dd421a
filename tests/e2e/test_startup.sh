#!/usr/bin/env bash
# Start-up in a real terminal: banner, pause, statistics, the quit
# question, and the terminal handed back as it was found.
source "$(dirname "$0")/lib.sh"

start_session "TALIDIR='MINE.DIR' '$TAL_BIN'"
check "banner" wait_for "TALLYVOL disk cataloguer, version 5.12" 5
check "main menu after the pause" through_startup
keys d
check "statistics" wait_for "Current database name:" 5
check "database name from TALIDIR" on_screen "MINE.DIR"
keys q
check "quit question" wait_for "Return to DOS?" 5
keys Enter
check "normal exit restores the terminal" terminal_restored
check "exit status 0" grep -qx 0 "$WORK/status"
stop_session

# A date before 1991 asks first; No ends the program and writes nothing.
if command -v faketime >/dev/null; then
    mkdir -p "$WORK/empty"
    start_session "cd '$WORK/empty' && ASAN_OPTIONS=verify_asan_link_order=0 faketime '1990-06-01 12:00:00' '$TAL_BIN'"
    check "date warning" wait_for "You have not initialized the date properly." 15
    check "continue question" wait_for "Do you want to continue?" 2
    keys n
    check "No ends the program" terminal_restored
    check "no file written" bash -c "[ -z \"\$(ls -A '$WORK/empty')\" ]"
    stop_session
fi

# A drive entry that names nothing is reported and ignored.
start_session "'$TAL_BIN' --drive 'Q=$WORK/nothing-here'"
check "bad drive entry reported" wait_re "Q.*nothing-here" 10
through_startup >/dev/null
keys q
wait_for "Return to DOS?" 5 >/dev/null
keys Enter
check "exit after a bad drive entry" terminal_restored
stop_session

# Extra command-line parameters are named and ignored; "=" takes the
# configuration's name for the database.
start_session "'$TAL_BIN' MY.CNF = THIRD FOURTH"
check "extra parameters message" wait_for "Extra command line parameter(s) starting with THIRD ignored" 15
keys Space
check "the missing configuration file is named" wait_re "Configuration file .*MY.CNF not found" 5
keys Space
check "the database prompt offers MY.DIR" wait_re "^C:.*MY.DIR" 5
through_startup >/dev/null
keys d
check "= gives the configuration's name with .DIR" wait_for "MY.DIR" 5
keys q
wait_for "Return to DOS?" 5 >/dev/null
keys Enter
check "exit after parameters" terminal_restored
stop_session

finish
