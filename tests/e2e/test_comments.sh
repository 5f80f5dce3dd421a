#!/usr/bin/env bash
# Comments in the real program: three files and the disk commented in the
# editor, saved, seen in "^F quick find" after a restart; then a FILES.BBS
# list imported over them.
source "$(dirname "$0")/lib.sh"

mkdir -p "$WORK/folder" "$WORK/lists"
for f in alpha beta gamma; do echo "$f" > "$WORK/folder/$f.txt"; done
printf 'ALPHA.TXT     imported for alpha\r\nGAMMA.TXT     imported for gamma\r\nOTHER.TXT     nobody\r\n' \
    > "$WORK/lists/list.bbs"
export TALICNF="$WORK/" TALDISP=VGA
export TALDRIVES="A=$WORK/folder;B=$WORK/lists"

# shows_re REGEX: a line of the screen matches.
shows_re() { screen_text | grep -qE -- "$1"; }

# quick_find: lists every file with its comment.
quick_find() {
    keys C-f
    wait_for "Filespec:" 5 >/dev/null
    keys -l '*.*'
    keys Enter Enter
    wait_for "Hit any key to return to menu..." 5 >/dev/null
}

start_session "'$TAL_BIN'"
through_startup >/dev/null
keys a i Space
wait_for "Enter option L,E,D,ENTER:" 5 >/dev/null
keys e W O R K Enter
check "folder indexed" wait_for "Hit space bar to read next disk" 5
keys x
esc

keys c
wait_for "Enter/edit list of desired options" 5 >/dev/null
keys Enter
wait_for "Enter/edit options separated by commas" 5 >/dev/null
keys Enter
check "the editor opens on the disk's .ID entry" wait_for "File name:   .ID" 5
# The IBM layout (the default): F9 saves and goes on.
keys -l "the work disk"
keys F9
check "then the first file" wait_for "File name:   ALPHA.TXT" 5
keys -l "first file"
keys F9
wait_for "File name:   BETA.TXT" 5 >/dev/null
keys -l "second file"
keys F9
wait_for "File name:   GAMMA.TXT" 5 >/dev/null
keys -l "third file"
keys F9
check "the end of the files is told" wait_for "No more files match specification" 5
keys Space
wait_for "Tallyvol Main Menu" 5 >/dev/null

save_database "database saved"
quit_to_dos "quit after saving"
stop_session

start_session "'$TAL_BIN' '*' TALLYVOL.DIR"
through_startup >/dev/null
quick_find
check "disk comment after restart" on_screen "the work disk"
check "first file's comment after restart" shows_re 'ALPHA .*first file'
check "second file's comment after restart" shows_re 'BETA .*second file'
check "third file's comment after restart" shows_re 'GAMMA .*third file'
keys Space
wait_for "Tallyvol Main Menu" 5 >/dev/null

keys i
wait_for "Enter/edit name of file containing comments:" 5 >/dev/null
keys -l 'B:\LIST.BBS'
keys Enter
wait_for "Strip high-bits from file? (Y/N):" 5 >/dev/null
keys n
check "preview with the ruler" wait_for "....+....1....+....2....+....3" 5
keys y
wait_for "Enter starting column for filename: 1" 5 >/dev/null
keys Enter
wait_for "Enter starting column for comments (0 if none): 14" 5 >/dev/null
keys Enter
wait_for "Enter starting column for categories (or 0 if none):" 5 >/dev/null
keys Enter
wait_for "Enter common category for all files or return:" 5 >/dev/null
keys Enter
wait_for "replace previously existing comments" 5 >/dev/null
keys y
check "import counts" wait_for "2 comments added to database" 5
keys Enter
wait_for "Tallyvol Main Menu" 5 >/dev/null
quick_find
check "imported comment replaces the first" shows_re 'ALPHA .*imported for alpha'
check "a file not in the list keeps its comment" shows_re 'BETA .*second file'
check "imported comment replaces the third" shows_re 'GAMMA .*imported for gamma'
keys Space
wait_for "Tallyvol Main Menu" 5 >/dev/null
# Unsaved imports: quitting warns first.
keys C-q
check "quitting warns of the unsaved import" wait_for "in-memory data has not been saved" 5
wait_for "Return to DOS?" 5 >/dev/null
keys y
check "quit" terminal_restored
finish
