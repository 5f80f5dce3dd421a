#!/usr/bin/env bash
# talpdf read back with poppler's tools: every code page 437 glyph as its
# text, form feeds and full pages as page breaks, printer control strings
# skipped, the page sizes.
#   tests/talpdf/test_talpdf.sh path/to/talpdf
set -euo pipefail
TALPDF=$(readlink -f "$1")
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
FAILS=0
check() {
    local what=$1; shift
    if "$@"; then echo "ok - $what"; else echo "FAILED - $what"; FAILS=$((FAILS + 1)); fi
}
pages() { pdfinfo "$1" | sed -n 's/^Pages: *//p'; }
size() { pdfinfo "$1" | sed -n 's/^Page size: *\([0-9.]*\) x \([0-9.]*\) pts.*/\1x\2/p'; }
text() { pdftotext "$@" - 2>/dev/null; }

# Every glyph from 0x20 to 0xFF, 32 to a line.
for row in 0 1 2 3 4 5 6; do
    for col in $(seq 0 31); do printf "\\$(printf '%03o' $((32 + row * 32 + col)))"; done
    printf '\r\n'
done > "$WORK/glyphs.txt"
"$TALPDF" -o "$WORK/glyphs.pdf" < "$WORK/glyphs.txt" 2> "$WORK/glyphs.err"
check "the font has every glyph" test ! -s "$WORK/glyphs.err"
check "one page of glyphs" test "$(pages "$WORK/glyphs.pdf")" = 1
# iconv's code page 437 has DEL at 0x7F where the PC shows the house.
LC_ALL=C iconv -f CP437 -t UTF-8 "$WORK/glyphs.txt" | LC_ALL=C sed -e $'s/\x7f/\xe2\x8c\x82/' -e $'s/\r$//' \
    -e $'s/\xc2\xa0$//' > "$WORK/glyphs.expected"
text "$WORK/glyphs.pdf" | LC_ALL=C sed -e $'s/\xc2\xa0$//' -e $'s/ *$//' | grep -v $'^\f*$' > "$WORK/glyphs.got" || true
sed -i -e 's/ *$//' -e 's/^ *//' "$WORK/glyphs.expected" "$WORK/glyphs.got"
check "every glyph reads back as its character" cmp "$WORK/glyphs.expected" "$WORK/glyphs.got"
check "box characters in place" grep -qF "╔╩╦╠═╬" "$WORK/glyphs.got"

# Form feeds: a page each, and two in a row leave a blank page.
printf 'one\r\n\ftwo\f\fthree\r\n\f' | "$TALPDF" -o "$WORK/ff.pdf"
check "form feeds start pages" test "$(pages "$WORK/ff.pdf")" = 4
check "the text of page 2" test "$(text -f 2 -l 2 "$WORK/ff.pdf" | tr -d '\f\n')" = two
check "page 3 is blank" test -z "$(text -f 3 -l 3 "$WORK/ff.pdf" | tr -d '\f\n ')"
check "the text of page 4" test "$(text -f 4 -l 4 "$WORK/ff.pdf" | tr -d '\f\n')" = three

# Full pages: 66 lines fill one; a form feed right after adds no blank page.
{ for i in $(seq 1 66); do printf 'line %d\r\n' "$i"; done; printf '\fnext\r\n'; } | "$TALPDF" -o "$WORK/full.pdf"
check "a full page and a form feed make no blank page" test "$(pages "$WORK/full.pdf")" = 2
{ for i in $(seq 1 70); do printf 'line %d\r\n' "$i"; done; } | "$TALPDF" -l 66 -o "$WORK/long.pdf"
check "line 67 starts page 2" test "$(text -f 2 -l 2 "$WORK/long.pdf" | head -n 1)" = "line 67"

# Control strings of ESC/P and PCL printers are not printed.
printf '\033@\033E\033(s10H\033&l1O\033*t300R\033*b3Wxyz\033(t\003\000\001\002\003Hello' > "$WORK/ctl.txt"
printf '\033x\001\033!\010\033K\004\000abcd \033%%-12345XWorld\033F\017\022\r\n' >> "$WORK/ctl.txt"
"$TALPDF" -o "$WORK/ctl.pdf" < "$WORK/ctl.txt"
check "control strings skipped" test "$(text "$WORK/ctl.pdf" | tr -d '\f\n')" = "Hello World"

# Page sizes.
"$TALPDF" -p letter -o "$WORK/letter.pdf" < /dev/null
check "letter" test "$(size "$WORK/letter.pdf")" = "612x792"
check "an empty input is one blank page" test "$(pages "$WORK/letter.pdf")" = 1
printf 'label one\r\n\r\n\r\n\r\n\r\n\r\nlabel two\r\n' | "$TALPDF" -p label -w 110 -l 6 -o "$WORK/label.pdf"
check "label stock: 110 characters by 6 lines" test "$(size "$WORK/label.pdf")" = "792x72"
check "a page per row of labels" test "$(pages "$WORK/label.pdf")" = 2
"$TALPDF" -o - < /dev/null > "$WORK/stdout.pdf"
check "to standard output" test "$(pages "$WORK/stdout.pdf")" = 1
set +e
"$TALPDF" -w 0 < /dev/null > /dev/null 2>&1
check "a bad option is refused" test $? = 2
set -e

echo "$FAILS failed"
[ "$FAILS" -eq 0 ]
