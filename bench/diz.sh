#!/bin/bash
# Speed of the descriptions: 1,000 ZIP archives, each with a deflated
# FILE_ID.DIZ of ten lines, indexed by tool_dizindex with the settings on,
# beside unzip -p reading the same FILE_ID.DIZ of every archive, once as a
# single unzip over all archives and once as one unzip per archive; and the
# same indexing with the settings off. Wall and processor (user + system)
# time, medians from hyperfine, as ratios.
# Usage: bench/diz.sh [BUILD_DIR]   (default build); needs python3, hyperfine, unzip.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(realpath "${1:-$root/build}")
cmake --build "$build" --target tool_dizindex >/dev/null
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/area"
python3 - "$work/area" <<'PY'
import sys, zipfile
area = sys.argv[1]
for i in range(1000):
    diz = ''.join('Archive %04d, line %d of its FILE_ID.DIZ text.....\r\n' % (i, k) for k in range(10))
    with zipfile.ZipFile('%s/ARC%05d.ZIP' % (area, i), 'w', zipfile.ZIP_DEFLATED) as z:
        z.writestr(zipfile.ZipInfo('FILE_ID.DIZ', (1995, 4, 5, 6, 7, 8)), diz, zipfile.ZIP_DEFLATED)
        z.writestr(zipfile.ZipInfo('PROGRAM.EXE', (1995, 4, 5, 6, 7, 8)), bytes(range(256)) * 8, zipfile.ZIP_DEFLATED)
        z.writestr(zipfile.ZipInfo('README.TXT', (1995, 4, 5, 6, 7, 8)), 'read me ' * 50, zipfile.ZIP_DEFLATED)
PY
"$build/tool_dizindex" "$work/area" on
cd "$work/area"
hyperfine -N --warmup 2 --runs 15 --export-json "$work/h.json" \
    "$build/tool_dizindex $work/area on" \
    "$build/tool_dizindex $work/area off" \
    "unzip -p -qq $work/area/*.ZIP FILE_ID.DIZ" >/dev/null
hyperfine --warmup 1 --runs 5 --export-json "$work/h2.json" \
    "for f in $work/area/*.ZIP; do unzip -p -qq \$f FILE_ID.DIZ; done" >/dev/null
python3 - "$work/h.json" "$work/h2.json" <<'PY'
import json, sys
r = json.load(open(sys.argv[1]))['results'] + json.load(open(sys.argv[2]))['results']
def t(x): return x['median'] * 1000, (x['user'] + x['system']) * 1000
on, off, one, each = (t(x) for x in r)
print('indexing, settings on : %.1f ms wall, %.1f ms processor' % on)
print('indexing, settings off: %.1f ms wall, %.1f ms processor' % off)
print('unzip -p, one process : %.1f ms wall, %.1f ms processor' % one)
print('unzip -p per archive  : %.1f ms wall, %.1f ms processor' % each)
print('on / one unzip        : wall %.2f, processor %.2f' % (on[0] / one[0], on[1] / one[1]))
print('on / unzip per archive: wall %.3f, processor %.3f' % (on[0] / each[0], on[1] / each[1]))
print('on / off              : wall %.2f, processor %.2f' % (on[0] / off[0], on[1] / off[1]))
PY
