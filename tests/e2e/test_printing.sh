#!/usr/bin/env bash
# Printing in the real program: disk labels (with an alignment sample) and
# disk covers of the demo disks sent to a printer command that saves what it
# gets, then covers printed through talpdf and the PDF read back.
source "$(dirname "$0")/lib.sh"

TALPDF="$(dirname "$TAL_BIN")/talpdf"
mkdir -p "$WORK/disks"
cp "$E2E_DIR/../../samples/"disk*.img "$WORK/disks/"
cp "$E2E_DIR/../../samples/PLAIN.DEF" "$WORK/PLAIN.DEF"
# The printer: each job into the next numbered file, which appears whole
# when the job has ended.
cat > "$WORK/save_print.sh" <<'SAVE'
#!/bin/sh
dir=$(dirname "$0")
n=$(ls "$dir"/job.* 2>/dev/null | wc -l)
cat > "$dir/printing" && mv "$dir/printing" "$dir/job.$((n + 1))"
SAVE
chmod +x "$WORK/save_print.sh"
# Relative to the working directory: the name field takes 8.3 components.
export TALICNF="$WORK/" TALDISP=VGA TALPRINT="PLAIN.DEF"
export TALDRIVES="A=$WORK/disks/*.img"

# The answers up to the report: after `wait_for TEXT`, send the keys.
step() { wait_for "$1" 10 >/dev/null && keys "${@:2}"; }

start_session "env TALPRN='$WORK/save_print.sh' '$TAL_BIN'"
through_startup >/dev/null
keys a i
step "Hit space bar to read next disk" Space
step "Volume name: SYSTEM DISK" Space
step "Volume name: GAMES" Space
step "Enter option L,E,D,ENTER:" e
step "Enter name for this disk" U T I L S Enter
step "Hit space bar to read next disk" x
esc
keys w
step "database file name or ESC:" Enter
wait_for "Ready" 5 >/dev/null || true
through_startup >/dev/null

# Labels: the definition read the first time, one alignment sample.
keys p
step "File/volume listing Menu" l
step "Enter/edit printer configuration file name:" Enter
step "Enter list of desired options, 0 or RETURN for all disks" Enter
step "Output to Printer, Screen or Disk (P/S/D)?" p
step "Ready printer" Space
step "Do you want to print an alignment record?" y
# Asked again after the sample.
for i in $(seq 50); do [ "$(screen_text | grep -c 'alignment record?')" -ge 2 ] && break; sleep 0.1; done
keys n
for i in $(seq 100); do [ -s "$WORK/job.1" ] && break; sleep 0.1; done
check "labels printed" test -s "$WORK/job.1"
check "the printer got the alignment sample" grep -qF "TALLYVOLSMP   360K, 123K free" "$WORK/job.1"
check "and a label per disk, side by side" grep -qaE "GAMES .*SYSTEM DISK .*UTILS" "$WORK/job.1"
check "in DOS lines" grep -qa $'\r$' "$WORK/job.1"

# Covers: two columns, one boxed page per disk.
keys c
step "How many columns for disk covers:" 2 Enter
step "Output to Printer, Screen or Disk (P/S/D)?" p
step "Enter list of desired options, 0 or RETURN for all disks" Enter
step "(none for unsorted) or ESC:" Enter
step "How many blank lines do you want when first sort key changes?" Enter
step "Ready printer" Space
for i in $(seq 100); do [ -s "$WORK/job.2" ] && break; sleep 0.1; done
check "covers printed" test -s "$WORK/job.2"
check "three covers, a form feed after each" test "$(tr -cd '\f' < "$WORK/job.2" | wc -c)" = 3
check "each in its box" test "$(LC_ALL=C grep -acE $'^\f?\xc9\xcd*\xbb\r$' "$WORK/job.2")" = 3
check "the disk names in the headers" env LC_ALL=C grep -qaE $'^\xba +SYSTEM DISK +[0-9]+K, [0-9]+K free' "$WORK/job.2"
stop_session

# The same covers through talpdf, from the saved database.
start_session "env TALPRN='$TALPDF -o $WORK/covers.pdf' '$TAL_BIN' '*' TALLYVOL.DIR"
through_startup >/dev/null
keys p
step "File/volume listing Menu" c
step "Enter/edit printer configuration file name:" Enter
check "the sample definition reads" wait_for "Configured for Plain text printer" 5
step "How many columns for disk covers:" 2 Enter
step "Output to Printer, Screen or Disk (P/S/D)?" p
step "Enter list of desired options, 0 or RETURN for all disks" Enter
step "(none for unsorted) or ESC:" Enter
step "How many blank lines do you want when first sort key changes?" Enter
step "Ready printer" Space
pdf_pages() { pdfinfo "$WORK/covers.pdf" 2>/dev/null | sed -n 's/^Pages: *//p'; }
# talpdf writes the file as it goes: wait for all of it.
for i in $(seq 150); do [ "$(pdf_pages)" = 3 ] && break; sleep 0.1; done
check "a PDF page per cover" test "$(pdf_pages)" = 3
check "A4 pages" bash -c "pdfinfo '$WORK/covers.pdf' | grep -q 'A4'"
check "the box and the disk name as text" bash -c "pdftotext -layout '$WORK/covers.pdf' - | grep -qE '^║ +GAMES +[0-9]+K'"
check "the top edge in box characters" bash -c "pdftotext -layout '$WORK/covers.pdf' - | grep -q '^╔═*╗$'"
stop_session

# The saved labels through talpdf on label stock: a page per row.
"$TALPDF" -p label -w 108 -l 6 -o "$WORK/labels.pdf" < "$WORK/job.1"
check "labels on label stock" test "$(pdfinfo "$WORK/labels.pdf" | sed -n 's/^Pages: *//p')" = 2
check "the labels as text" bash -c "pdftotext -layout '$WORK/labels.pdf' - | grep -q 'SYSTEM DISK'"

finish
