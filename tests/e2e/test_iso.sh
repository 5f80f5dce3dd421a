#!/usr/bin/env bash
# A shelf of disc and floppy images in one disk changer: two FAT images and
# two ISO 9660 images (plain and Joliet) indexed in one run of the real
# program; a CD-ROM image or a folder cannot take a label: L says so and the
# question comes back.
source "$(dirname "$0")/lib.sh"

fixtures="$E2E_DIR/../fixtures"
mkdir -p "$WORK/shelf"
cp "$fixtures/disks/tree.img" "$WORK/shelf/1-tree.img"
cp "$fixtures/iso/level1.iso" "$WORK/shelf/2-shareware.iso"
cp "$fixtures/disks/carry_v1.img" "$WORK/shelf/3-carry.img"
cp "$fixtures/iso/joliet.iso" "$WORK/shelf/4-joliet.iso"
cp "$fixtures/iso/nolabel.iso" "$WORK/nolabel.iso"
export TALICNF="$WORK/" TALDISP=VGA
export TALDRIVES="A=$WORK/shelf/*"

start_session "'$TAL_BIN'"
through_startup >/dev/null
keys a i
check "indexing asks for the first disk" wait_for "Hit space bar to read next disk from drive A" 5
keys Space
check "FAT image read" wait_for "Volume name: TREEDISK" 5
keys Space
check "ISO image read" wait_for "Volume name: SHAREWARE_9" 5
keys Space
check "second FAT image read" wait_for "Volume name: CARRY" 5
keys Space
check "Joliet image read" wait_for "Volume name: JOLIET DISC" 5
wait_for "Hit space bar to read next disk" 5 >/dev/null
keys x
esc
keys d
check "four disks in the catalogue" wait_re "^ +4  disks" 5
keys q
check "quitting warns of the unsaved disks" wait_for "has not been saved to disk" 5
wait_for "Return to DOS?" 5 >/dev/null
keys y
check "terminal restored" terminal_restored
stop_session

# An unlabelled ISO and a host folder: L is refused and the question asked
# again; E still works.
mkdir -p "$WORK/folder"
echo hello > "$WORK/folder/hello.txt"
for disk in "$WORK/nolabel.iso:A CD-ROM image:NOLABEL CD" "$WORK/folder:A folder:MY FOLDER"; do
    IFS=: read -r path kind name <<<"$disk"
    export TALDRIVES="A=$path"
    start_session "'$TAL_BIN'"
    through_startup >/dev/null
    keys a i
    check "$kind: the drive asked for" wait_for "Hit space bar to read next disk from drive A" 5
    keys Space
    check "$kind: no volume name" wait_for "Enter option L,E,D,ENTER:" 5
    keys l
    check "$kind: cannot take a label" wait_for "$kind cannot take a volume label" 5
    keys Space
    check "$kind: the question comes back" wait_re "Enter option L,E,D,ENTER: *$" 5
    keys e
    wait_for "Enter name for this disk:" 5 >/dev/null
    keys -l "$name"
    keys Enter
    check "$kind: E still works" wait_for "Volume name: $name" 5
    wait_for "Hit space bar to read next disk" 5 >/dev/null
    keys x
    esc
    keys d
    check "$kind: one disk in the catalogue" wait_re "^ +1  disks" 5
    esc
    keys q
    wait_for "Return to DOS?" 5 >/dev/null
    keys y
    check "$kind: terminal restored" terminal_restored
    stop_session
done
finish
