#!/usr/bin/env bash
# Descriptions that come with the files, in the real program: the three
# settings switched on in the indexing configuration menu, a folder of
# archives with a FILE_ID.DIZ, a FILES.BBS and a DESCRIPT.ION indexed, and
# their texts seen as comments in "^F quick find".
source "$(dirname "$0")/lib.sh"

fixtures="$E2E_DIR/../fixtures/descriptions/archives"
mkdir -p "$WORK/folder"
cp "$fixtures"/{DIZSTORE.ZIP,DIZCMT.ZIP,DIZ.LZH,DIZ.ARJ,DIZ.ARC} "$WORK/folder/"
printf 'notes\n' > "$WORK/folder/notes.txt"
printf 'readme\n' > "$WORK/folder/Read me first.txt"
printf ';  the list\r\nNOTES.TXT   Notes from FILES.BBS\r\n            | and its second line\r\n' > "$WORK/folder/FILES.BBS"
printf '"Read me first.txt" Long name from DESCRIPT.ION\r\n' > "$WORK/folder/DESCRIPT.ION"
export TALICNF="$WORK/" TALDISP=VGA
export TALDRIVES="A=$WORK/folder"

shows_re() { screen_text | grep -qE -- "$1"; }
# value_is LABEL VALUE: the menu row of LABEL shows VALUE.
value_is() { screen_text | grep -qE -- "$1 +$2 "; }

start_session "'$TAL_BIN'"
through_startup >/dev/null
keys o
wait_for "Indexing options" 5 >/dev/null
keys i
wait_for "Indexing configuration menu" 5 >/dev/null
check "off by default" value_is "Comments from FILE_ID.DIZ" NO
# The readers, the archive comments and the three settings by their hot keys.
for k in z h j c e i . n; do keys "$k"; done
check "FILE_ID.DIZ on" wait_re "Comments from FILE_ID.DIZ +YES" 5
check "FILES.BBS on" wait_re "Comments from FILES.BBS +YES" 5
check "DESCRIPT.ION on" wait_re "Comments from DESCRIPT.ION +YES" 5
check "ZIP reader on" value_is "ZIP" YES
esc
wait_for "Return to previous menu" 5 >/dev/null
esc
wait_for "Tallyvol Main Menu" 5 >/dev/null

keys a i Space
wait_for "Enter option L,E,D,ENTER:" 5 >/dev/null
keys e W O R K Enter
check "folder indexed" wait_for "Hit space bar to read next disk" 5
keys x
esc
wait_for "Tallyvol Main Menu" 5 >/dev/null

keys C-f
wait_for "Filespec:" 5 >/dev/null
keys -l '*.*'
keys Enter Enter
wait_for "page   1" 5 >/dev/null
check "stored DIZ of a ZIP" on_screen "Stored description  second line"
check "the archive's own comment wins" on_screen "The archive comment"
check "compressed DIZ of an LZH" on_screen "LZH description, LZH description, LZH description, LZH"
check "stored DIZ of an ARJ" on_screen "ARJ stored description"
check "stored DIZ of an ARC" on_screen "ARC stored description"
keys PageDown
wait_for "page   2" 5 >/dev/null
check "FILES.BBS with its continuation line" on_screen "Notes from FILES.BBS and its second line"
check "DESCRIPT.ION by the long name" on_screen "Long name from DESCRIPT.ION"
check "the long name's alias is listed" shows_re '^README~1 TXT'
keys q
wait_for "Tallyvol Main Menu" 5 >/dev/null
keys C-q
wait_for "Return to DOS?" 5 >/dev/null
keys y
check "quit" terminal_restored
finish
