#!/bin/bash
# Indexing a CD-ROM image of 30,000 files (100 folders of 300, Rock Ridge and
# Joliet names, made by genisoimage) beside isoinfo -l -R and xorriso -find
# listing the same image, whole programs in one hyperfine run: wall time
# and processor time (user + system), each as a ratio to isoinfo. Then the
# same 30,000 files three folders deep (30 x 10 x 1 folders of 100), where
# the library's lookup of each folder by its path costs more.
#   bench/bench_iso.sh BUILD_DIR
# Needs genisoimage (isoinfo), xorriso, hyperfine and python3.
set -euo pipefail
build=$(realpath "${1:?usage: $0 BUILD_DIR}")
[[ -x $build/tool_iso_catalogue ]] || { echo "bench_iso: $build/tool_iso_catalogue missing"; exit 0; }
for t in genisoimage isoinfo xorriso hyperfine python3; do
    command -v $t >/dev/null || { echo "bench_iso: $t missing"; exit 0; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
python3 - "$work/tree" <<'PY'
import os, sys
root = sys.argv[1]
for d in range(100):
    p = os.path.join(root, 'Folder number %03d' % d)
    os.makedirs(p)
    for f in range(300):
        with open(os.path.join(p, 'file %05d of the disc.txt' % (d * 300 + f)), 'wb') as out:
            out.write(b'x' * (f % 7))
PY
genisoimage -quiet -no-pad -R -J -V BENCHCD -o "$work/bench.iso" "$work/tree"
# One file: each program's fixed cost (start-up; for us the catalogue tables).
mkdir -p "$work/tiny" && echo one > "$work/tiny/one.txt"
genisoimage -quiet -no-pad -R -J -V TINY -o "$work/tiny.iso" "$work/tiny"
python3 - "$work/deep" <<'PY'
import os, sys
n = 0
for a in range(30):
    for b in range(10):
        p = os.path.join(sys.argv[1], 'Section %02d' % a, 'Sub folder %02d' % b, 'Level three')
        os.makedirs(p)
        for f in range(100):
            with open(os.path.join(p, 'file %05d of the disc.txt' % n), 'wb') as out:
                out.write(b'x' * (f % 7))
            n += 1
PY
genisoimage -quiet -no-pad -R -J -V DEEPCD -o "$work/deep.iso" "$work/deep"
img=$work/bench.iso
n=$("$build/tool_iso_catalogue" "$img")
echo "image: $(du -h "$img" | cut -f1), $n"
hyperfine -N --warmup 3 --runs 20 --export-json "$work/hf.json" \
    "$build/tool_iso_catalogue $img" \
    "isoinfo -l -R -i $img" \
    "xorriso -no_rc -indev $img -find / -exec lsdl" \
    "$build/tool_iso_catalogue $work/tiny.iso" \
    "isoinfo -l -R -i $work/tiny.iso" \
    "xorriso -no_rc -indev $work/tiny.iso -find / -exec lsdl" >/dev/null 2>&1
python3 - "$work/hf.json" <<'PY'
import json, sys
r = json.load(open(sys.argv[1]))['results']
names = ['tool_iso_catalogue', 'isoinfo -l -R', 'xorriso -find']
wall = [x['median'] * 1000 for x in r]
cpu = [(x['user'] + x['system']) * 1000 for x in r]
for name, w, c in zip(names, wall, cpu):
    print('%-20s wall %8.2f ms (ratio to isoinfo %.2f)  cpu %8.2f ms (ratio %.2f)' % (name, w, w / wall[1], c, c / cpu[1]))
print('indexing 30,000 files of an ISO image / isoinfo -l: wall %.2f, cpu %.2f; / xorriso -find: wall %.2f, cpu %.2f'
      % (wall[0] / wall[1], cpu[0] / cpu[1], wall[0] / wall[2], cpu[0] / cpu[2]))
w = [wall[i] - wall[i + 3] for i in range(3)]
c = [cpu[i] - cpu[i + 3] for i in range(3)]
print('indexing 30,000 files without the fixed cost (one-file image subtracted) / isoinfo -l: wall %.2f, cpu %.2f;'
      ' / xorriso -find: wall %.2f, cpu %.2f' % (w[0] / w[1], c[0] / c[1], w[0] / w[2], c[0] / c[2]))
PY
hyperfine -N --warmup 3 --runs 20 --export-json "$work/deep.json" \
    "$build/tool_iso_catalogue $work/deep.iso" "isoinfo -l -R -i $work/deep.iso" >/dev/null 2>&1
python3 - "$work/deep.json" <<'PY'
import json, sys
r = json.load(open(sys.argv[1]))['results']
wall = [x['median'] * 1000 for x in r]
cpu = [(x['user'] + x['system']) * 1000 for x in r]
print('indexing 30,000 files three folders deep / isoinfo -l: wall %.2f (%.2f / %.2f ms), cpu %.2f'
      % (wall[0] / wall[1], wall[0], wall[1], cpu[0] / cpu[1]))
PY
