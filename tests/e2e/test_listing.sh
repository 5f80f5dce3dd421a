#!/usr/bin/env bash
# Finding and listing in the real program: the demo disks and a folder of
# files indexed, "^F quick find" and "Zippy text search" on the screen, a
# sorted listing paged with PgDn, PgUp, Home and Q, the same listing to a
# disk file, an export file and the printer (TALPRN, then lp from PATH, then
# neither), compared with the expected bytes beside this script, and a full
# disk told without ending the program.
source "$(dirname "$0")/lib.sh"

expected="$E2E_DIR/listing"
mkdir -p "$WORK/disks" "$WORK/folder" "$WORK/out" "$WORK/lpbin" "$WORK/nobin"
cp "$E2E_DIR/../../samples/"disk*.img "$WORK/disks/"
for i in $(seq -w 1 30); do
    echo "file $i" > "$WORK/folder/file$i.txt"
    touch -d "1995-03-04 10:20:$i" "$WORK/folder/file$i.txt"
done
# The printer: a spool command that keeps what it is given.
printf '#!/bin/sh\nexec /bin/cat > "$1"\n' > "$WORK/saveprn"
printf '#!/bin/sh\nexec /bin/cat > "%s"\n' "$WORK/lp.out" > "$WORK/lpbin/lp"
chmod +x "$WORK/saveprn" "$WORK/lpbin/lp"
export TALICNF="$WORK/" TALDISP=VGA TALPRN="$WORK/saveprn $WORK/printed.txt"
export TALDRIVES="A=$WORK/disks/*.img;B=$WORK/folder;D=$WORK/out"

# A step the test cannot go on without: a failure shows the screen and ends it.
step() {
    if "$@" >"$WORK/step.out"; then return 0; fi
    cat "$WORK/step.out"
    FAILS=$((FAILS + 1))
    echo "FAILED - $*"
    finish
    exit 1
}
# The title line carries today's date (" 1/ 2/27", month, day and year).
title_date() { printf '%3u/%2u/%2u' "$(date +%-m)" "$(date +%-d)" "$(( $(date +%-y) ))"; }
# same_bytes NAME FILE: FILE holds the expected bytes of NAME, the date put in.
same_bytes() {
    local want="$WORK/want.$1"
    sed "s|@DATE@|$(title_date)|" "$expected/$1" > "$want"
    if cmp -s "$want" "$2"; then return 0; fi
    # TAL_E2E_OUT=DIR keeps what the program wrote, to look at.
    if [ -n "${TAL_E2E_OUT:-}" ]; then cp "$2" "$TAL_E2E_OUT/$1"; fi
    echo "--- $1 differs (expected, then got, as cat -A):"
    diff <(cat -A "$want") <(cat -A "$2") | head -20 || true
    return 1
}
# Select/sort/Print with every file, sorted by disk name and file name, up
# to the destination question.
select_sorted() {
    keys p
    step wait_for "Enter/edit list of desired options" 5
    keys Enter
    step wait_for "Enter/edit options separated by commas" 5
    keys -l "3,1"
    keys Enter
    step wait_for "(P/S/D/E)?" 5
}
back_in_listing_menu() { step wait_for "File/volume listing Menu" 10; }
# The screen line of the first record below the title and the headings.
first_record() { screen_text | sed -n 3p; }

start_session "'$TAL_BIN'"
through_startup >/dev/null
# ZIP archives read, with their comments.
keys o
step wait_for "Primary Configuration Menu" 5
keys i
step wait_for "Indexing configuration menu" 5
keys z
step wait_re "ZIP +YES" 5
keys r r
step wait_for "Tallyvol Main Menu" 5
keys a e
step wait_re "Extract archive comments +YES" 5
keys i
step wait_for "Hit space bar to read next disk from drive A" 5
for label in "SYSTEM DISK" GAMES; do
    keys Space
    step wait_for "Volume name: $label" 5
done
keys Space
step wait_for "Enter option L,E,D,ENTER:" 5
keys e
step wait_for "Enter name for this disk:" 5
keys U T I L S Enter
step wait_for "Volume name: UTILS" 5
step wait_for "Hit space bar to read next disk" 5
keys x
# Then the folder on B:.
step wait_for "First indexing drive   A" 5
keys f b
step wait_for "First indexing drive   B" 5
keys i
step wait_for "Hit space bar to read next disk from drive B" 5
keys Space
step wait_for "Enter option L,E,D,ENTER:" 5
keys e
step wait_for "Enter name for this disk:" 5
keys F O L D E R Enter
step wait_for "Volume name: FOLDER" 5
step wait_for "Hit space bar to read next disk" 5
keys x
esc
keys d
check "four disks indexed" wait_re "^ +4  disks" 5
check "with their files and archive members" wait_re "^ +56  files" 5

# ^F quick find: the file names at once, the matches on the screen.
keys C-f
check "quick find asks for file specs" wait_for "Enter file selection specs (one per line):" 5
step wait_for "Filespec:" 5
keys -l "*.doc"
keys Enter Enter
check "quick find lists a file" wait_re "^LIST     DOC      34   5/ 5/93  10:00:02  SYSTEM DISK  \\\\UTIL\\\\DOCS$" 5
check "and a member of an archive" wait_re "^PKZIP    DOC      34   2/ 1/93  12:00:00  SYSTEM DISK  \\\\UTIL +ARCHIVER\\.ZIP$" 5
check "a one-page listing waits for a key" wait_for "Hit any key to return to menu..." 5
check "and nothing else" bash -c "[ \"\$(tmux -L '$SOCK' capture-pane -p -t t | grep -c '^[A-Z0-9]\\+ \\+[A-Z0-9]* \\+[0-9]\\+ ')\" = 2 ]"
keys Space
step wait_for "Tallyvol Main Menu" 5

# Zippy text search: a word of a comment and a part of a name.
keys p z
check "zippy asks for search strings" wait_for "Search string:" 5
keys -l "bbs"
keys Enter
step wait_for "Search string:" 5
keys -l "evel"
keys Enter Enter
check "zippy finds a word of a comment" wait_re "^ARCHIVER ZIP     275   2/ 1/93  12:05:00  SYSTEM DISK  \\\\UTIL$" 5
check "and a part of a name" wait_re "^LEVEL1   DAT      10   9/ 9/92   9:10:00  GAMES        \\\\PUZZLE\\\\LEVELS$" 5
step wait_for "Hit any key to return to menu..." 5
check "the comment on its continuation line" bash -c "tmux -L '$SOCK' capture-pane -p -t t | grep -A1 '^ARCHIVER ZIP' | tail -1 | grep -qx '      Archivers for the BBS'"
check "zippy lists nothing else" bash -c "[ \"\$(tmux -L '$SOCK' capture-pane -p -t t | grep -cE '^(ARCHIVER|LEVEL[12]) ')\" = 3 ] && ! tmux -L '$SOCK' capture-pane -p -t t | grep -qE '^(FILE|LIST|ADVENT|PKZIP)'"
keys Space
back_in_listing_menu

# A listing of three screen pages, paged forward, back, home and left.
select_sorted
keys s
check "first screen page" wait_for "---Top: PgDn or Q for menu---" 5
check "page 1 in the title" wait_re "^TALLYVOL\\.DIR File Listing.* page   1$" 5
check "the folder's volume label first" bash -c "[[ \"\$(tmux -L '$SOCK' capture-pane -p -t t | sed -n 3p)\" == 'Volume label'*FOLDER* ]]"
keys NPage
check "second screen page" wait_re "^TALLYVOL\\.DIR File Listing.* page   2$" 5
check "a middle page offers both ways" wait_for "---PgUp/PgDn or Q for menu---" 5
page2=$(first_record)
check "page 2 goes on after page 1" bash -c "[[ '$page2' == FILE22* ]]"
check "a blank line between the disks" bash -c "tmux -L '$SOCK' capture-pane -p -t t | grep -B1 '^Volume label.*GAMES' | head -1 | grep -q '^$'"
keys NPage
check "third and last screen page" wait_for "---End: PgUp or Q for menu---" 5
keys PPage
step wait_re "^TALLYVOL\\.DIR File Listing.* page   2$" 5
step wait_for "---PgUp/PgDn or Q for menu---" 5
check "PgUp shows page 2 again from its first entry" bash -c "[ \"\$(tmux -L '$SOCK' capture-pane -p -t t | sed -n 3p)\" = '$page2' ]"
keys Home
step wait_for "---Top: PgDn or Q for menu---" 5
check "Home goes back to page 1" wait_re "^TALLYVOL\\.DIR File Listing.* page   1$" 5
keys q
check "Q leaves the listing" wait_for "File/volume listing Menu" 5

# The same listing to a disk file, an export file and the printer.
select_sorted
keys d
step wait_for "Enter disk file name:" 5
keys -l 'D:\LIST.TXT'
keys Enter
step wait_for "Do you want headers in disk file? (Y/N)" 5
keys Enter
check "disk file asks for blank lines between disks" wait_for "How many blank lines do you want when first sort key changes? 1" 5
keys Enter
back_in_listing_menu
check "disk file as expected" same_bytes disk_file.txt "$WORK/out/LIST.TXT"

select_sorted
keys e
step wait_for "Enter character to use as field separator" 5
keys ,
step wait_for "Put quotes around all strings?" 5
keys y
step wait_for "Enter disk file name:" 5
keys -l 'D:\LIST.CSV'
keys Enter
back_in_listing_menu
check "export file as expected" same_bytes export_file.csv "$WORK/out/LIST.CSV"

select_sorted
keys p
step wait_for "How many blank lines do you want when first sort key changes? 1" 5
keys Enter
back_in_listing_menu
check "printer got the listing through TALPRN" same_bytes printer.txt "$WORK/printed.txt"

# A full disk: told, and the program goes on.
select_sorted
keys d
step wait_for "Enter disk file name:" 5
keys -l 'C:\DEV\FULL'
keys Enter
step wait_for "Do you want headers in disk file? (Y/N)" 5
keys Enter
step wait_for "How many blank lines" 5
keys Enter
check "full disk is told" wait_for "Output error (full disk?) - hit any key" 5
keys Space
check "and the program goes on" wait_for "File/volume listing Menu" 5

# Saved for the printer fallbacks below.
esc
step wait_for "Tallyvol Main Menu" 5
keys w
step wait_for "database file name or ESC:" 5
keys Enter
step wait_for "Ready" 5
keys q
step wait_for "Return to DOS?" 5
keys y
check "quit after the listings" terminal_restored
stop_session

# Without TALPRN the printer is lp when it is on the PATH ...
print_unsorted() {
    through_startup >/dev/null
    keys p p
    step wait_for "Enter/edit list of desired options" 5
    keys Enter
    step wait_for "Enter/edit options separated by commas" 5
    keys Enter
    step wait_for "(P/S/D/E)?" 5
    keys p
}
start_session "env -u TALPRN PATH='$WORK/lpbin' '$TAL_BIN' '*' TALLYVOL.DIR"
print_unsorted
back_in_listing_menu
check "lp got the listing" bash -c "head -c 40 '$WORK/lp.out' | grep -q \$'^\\r\\n\\r\\n\\r\\nTALLYVOL.DIR File Listing'"
check "lp got every entry" bash -c "[ \"\$(grep -c \$'FOLDER       Root\\r\$' '$WORK/lp.out')\" = 31 ]"
check "lp's job ends with a form feed" bash -c "[ \"\$(tail -c 1 '$WORK/lp.out' | od -An -tx1 | tr -d ' ')\" = 0c ]"
keys Escape
stop_session

# ... and with neither the printer cannot be opened.
start_session "env -u TALPRN PATH='$WORK/nobin' '$TAL_BIN' '*' TALLYVOL.DIR"
print_unsorted
check "no printer is told" wait_for "Unable to open PRN for output - hit any key" 5
keys Space
check "and the program goes on without one" wait_for "File/volume listing Menu" 5
stop_session
finish
