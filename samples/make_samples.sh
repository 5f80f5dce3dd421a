#!/usr/bin/env bash
# Makes the demo floppy images and the CD-ROM image that scripts/run.sh puts
# into drive A: as a disk changer (in name order): two labelled disks and one
# without a label, a shareware CD,
# with nested folders, hidden files, a bootable disk with COMMAND.COM and
# archives made by zip, arj and lha. The images are committed; run this only
# to remake them.
#   samples/make_samples.sh
# Needs: dosfstools (mkfs.fat), mtools, zip, arj, jlha-utils (lha),
# genisoimage.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")"
export TZ=UTC MTOOLS_SKIP_CHECK=1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Writes a small text file with a fixed time into the work folder.
text() {  # text NAME TIME LINE...
    local name=$1 stamp=$2
    shift 2
    printf '%s\n' "$@" >"$work/$name"
    touch -d "$stamp" "$work/$name"
}
copy() {  # copy IMAGE DEST NAME
    mcopy -m -o -i "$1" "$work/$3" "$2"
}
fresh() {  # fresh IMAGE [LABEL]
    rm -f "$1"
    if [ $# -gt 1 ]; then
        mkfs.fat -C "$1" 360 -n "$2" -i 19940615 >/dev/null
    else
        mkfs.fat -C "$1" 360 -i 19940616 >/dev/null
    fi
}

# disk1.img "SYSTEM DISK": bootable, DOS utilities, a hidden file.
fresh disk1.img "SYSTEM DISK"
head -c 25307 /dev/zero | tr '\0' 'C' >"$work/COMMAND.COM"
touch -d '1991-11-11 05:00:00' "$work/COMMAND.COM"
copy disk1.img ::/COMMAND.COM COMMAND.COM
text AUTOEXEC.BAT '1994-01-10 09:00:00' '@ECHO OFF' 'PROMPT $P$G' 'PATH C:\DOS;C:\UTIL'
text CONFIG.SYS '1994-01-10 09:00:02' 'FILES=30' 'BUFFERS=20'
text IO.SYS '1991-11-11 05:00:00' 'system file'
copy disk1.img ::/AUTOEXEC.BAT AUTOEXEC.BAT
copy disk1.img ::/CONFIG.SYS CONFIG.SYS
copy disk1.img ::/IO.SYS IO.SYS
mattrib -i disk1.img +h +s +r ::/IO.SYS
mmd -i disk1.img ::/UTIL ::/UTIL/DOCS
text LIST.COM '1993-05-05 10:00:00' 'list utility'
text LIST.DOC '1993-05-05 10:00:02' 'How to use LIST.' 'Press Q to quit.'
text README.1ST '1993-05-05 10:00:04' 'Read me first.'
copy disk1.img ::/UTIL/LIST.COM LIST.COM
copy disk1.img ::/UTIL/DOCS/LIST.DOC LIST.DOC
copy disk1.img ::/UTIL/DOCS/README.1ST README.1ST
mkdir -p "$work/zip"
text zip/PKZIP.DOC '1993-02-01 12:00:00' 'Shareware archiver documentation.'
text zip/UNZIP.EXE '1993-02-01 12:00:02' 'extractor'
(cd "$work/zip" && printf 'Archivers for the BBS\n' | zip -q -X -z ARCHIVER.ZIP PKZIP.DOC UNZIP.EXE \
    && touch -d '1993-02-01 12:05:00' ARCHIVER.ZIP)
copy disk1.img ::/UTIL/ARCHIVER.ZIP zip/ARCHIVER.ZIP
mattrib -i disk1.img +a ::/UTIL ::/UTIL/DOCS

# disk2.img "GAMES": archives made by arj and lha in nested folders.
fresh disk2.img GAMES
mmd -i disk2.img ::/ADVENT ::/PUZZLE ::/PUZZLE/LEVELS
mkdir -p "$work/arj" "$work/lha"
text arj/ADVENT.EXE '1990-04-01 08:00:00' 'adventure'
text arj/ADVENT.DAT '1990-04-01 08:00:02' 'You are standing at the end of a road.'
(cd "$work/arj" && arj a -y -i ADVENT.ARJ ADVENT.EXE ADVENT.DAT >/dev/null \
    && touch -d '1990-04-02 08:00:00' ADVENT.ARJ)
copy disk2.img ::/ADVENT/ADVENT.ARJ arj/ADVENT.ARJ
text lha/TILES.EXE '1992-09-09 09:09:08' 'tiles'
text lha/TILES.TXT '1992-09-09 09:09:10' 'Match the tiles.'
(cd "$work/lha" && lha aq TILES.LZH TILES.EXE TILES.TXT >/dev/null \
    && touch -d '1992-09-10 09:00:00' TILES.LZH)
copy disk2.img ::/PUZZLE/TILES.LZH lha/TILES.LZH
text LEVEL1.DAT '1992-09-09 09:10:00' 'level one'
text LEVEL2.DAT '1992-09-09 09:10:02' 'level two'
copy disk2.img ::/PUZZLE/LEVELS/LEVEL1.DAT LEVEL1.DAT
copy disk2.img ::/PUZZLE/LEVELS/LEVEL2.DAT LEVEL2.DAT
text SAVED.GAM '1994-06-01 20:00:00' 'saved game'
copy disk2.img ::/PUZZLE/SAVED.GAM SAVED.GAM
mattrib -i disk2.img +h ::/PUZZLE/SAVED.GAM
mattrib -i disk2.img +a ::/ADVENT ::/PUZZLE ::/PUZZLE/LEVELS

# disk3.img: no label, so indexing asks for a name (L, E, D or Enter).
fresh disk3.img
text LETTER.TXT '1994-05-20 14:30:00' 'Dear Sir,' 'Thank you for your letter.'
text BUDGET.WK1 '1994-05-21 16:45:10' 'budget'
copy disk3.img ::/LETTER.TXT LETTER.TXT
copy disk3.img ::/BUDGET.WK1 BUDGET.WK1
mmd -i disk3.img ::/OLD
text MEMO.TXT '1993-12-24 11:11:12' 'old memo'
copy disk3.img ::/OLD/MEMO.TXT MEMO.TXT
mattrib -i disk3.img +a ::/OLD

for img in disk1.img disk2.img disk3.img; do
    fsck.fat -n "$img" >/dev/null
done
# disk4.iso "SHAREWARECD": a CD-ROM image (Rock Ridge and Joliet long names)
# with a ZIP of the BBS door games and a tree of utilities.
cd_dir=$work/cd
mkdir -p "$cd_dir/BBS Doors" "$cd_dir/Utilities/Disk Tools"
text cd/README.TXT '1995-03-01 10:00:00' 'Shareware CD, volume 1.' 'Everything is shareware: register what you use.'
text cd/FILES.BBS '1995-03-01 10:00:02' 'DOORS.ZIP   BBS door games'
text "cd/Utilities/Disk Tools/Disk Catalogue.doc" '1994-11-11 11:11:10' 'How to catalogue your disks.'
text "cd/Utilities/Disk Tools/UNDELETE.COM" '1994-11-11 11:11:12' 'undelete'
text "cd/Utilities/Long file name utility.txt" '1994-12-01 08:00:00' 'names longer than 8.3'
mkdir -p "$work/doors"
text doors/TRADEWAR.EXE '1993-08-08 08:08:08' 'trade wars'
text doors/LORD.EXE '1993-08-08 08:08:10' 'legend of the red dragon'
(cd "$work/doors" && printf 'Door games for your BBS\n' | zip -q -X -z DOORS.ZIP TRADEWAR.EXE LORD.EXE \
    && touch -d '1993-08-09 09:00:00' DOORS.ZIP)
mv "$work/doors/DOORS.ZIP" "$cd_dir/BBS Doors/DOORS.ZIP"
find "$cd_dir" -type d -exec touch -d '1995-03-01 12:00:00' {} +
rm -f disk4.iso
genisoimage -quiet -no-pad -R -J -V 'SHAREWARECD' -o disk4.iso "$cd_dir"

echo "made: disk1.img disk2.img disk3.img disk4.iso"
