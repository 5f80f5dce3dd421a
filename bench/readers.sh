#!/bin/bash
# Speed of the ZIP, ARJ and LZH readers beside their peers, in one run:
#   in-process (Google Benchmark): zipadd against a minimal walk of the same
#   central directory, arjadd and lzhadd against minimal walks of the same
#   header chains;
#   whole programs (hyperfine): tool_zipwalk_catalogue (the archive read into
#   the catalogue), tool_zipwalk (minimal walk) and unzip -Z1.
# Usage: bench/readers.sh [BUILD_DIR]   (default build); needs python3,
# hyperfine, unzip. Prints each ratio against the minimal walk.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
cmake --build "$build" --target bench_zip bench_arj bench_lzh tool_zipwalk tool_zipwalk_catalogue >/dev/null
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
members=30000

python3 - "$work/BENCH.ZIP" "$work/BENCH.ARJ" "$members" <<'PY'
import struct, sys, zipfile, zlib
zip_path, arj_path, n = sys.argv[1], sys.argv[2], int(sys.argv[3])
with zipfile.ZipFile(zip_path, 'w', zipfile.ZIP_STORED) as z:
    for i in range(n):
        zi = zipfile.ZipInfo('dir%03d/file%05d.txt' % (i // 300, i),
                             date_time=(1999, 1 + i % 12, 1 + i % 28, i % 24, i % 60, (i % 30) * 2))
        zi.comment = ('member comment %d' % i).encode() if i % 2 == 0 else b''
        z.writestr(zi, b'x' * (i % 50))
    z.comment = b'bench archive'
def header(basic):
    return b'\x60\xea' + struct.pack('<H', len(basic)) + basic + struct.pack('<I', zlib.crc32(basic)) + b'\0\0'
fmt = '<BBBBBBBBIIIIHHBB'
out = bytearray(header(struct.pack(fmt, 30, 11, 1, 0, 0x10, 0, 2, 0, 0x2a592a6b, 0x2a592a6b, 0, 0, 0, 0, 0, 0)[:30]
                       + b'BENCH.ARJ\0bench archive\0'))
for i in range(n):
    data = b'x' * (i % 50)
    dos = (19 << 25) | ((1 + i % 12) << 21) | ((1 + i % 28) << 16) | ((i % 24) << 11) | ((i % 60) << 5) | (i % 30)
    fixed = struct.pack(fmt, 30, 11, 1, 0, 0x10, 0, 0, 0, dos, len(data), len(data), zlib.crc32(data), 7, 0o644, 0, 0)[:30]
    comment = (b'member comment %d' % i) if i % 2 == 0 else b''
    out += header(fixed + ('dir%03d/file%05d.txt' % (i // 300, i)).encode() + b'\0' + comment + b'\0') + data
out += b'\x60\xea\0\0'
open(arj_path, 'wb').write(out)
PY

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
# Real time of one benchmark from Google Benchmark's JSON (median of 10).
median() { python3 -c "import json,sys; d=json.load(open(sys.argv[1])); print('%.3f' % [b['real_time'] for b in d['benchmarks'] if b['name']==sys.argv[2]+'_median'][0])" "$1" "$2"; }

echo "== in process, $members members (median of 10, ms)"
TAL_BENCH_ZIP=$work/BENCH.ZIP "$build/bench_zip" --benchmark_repetitions=10 --benchmark_report_aggregates_only=true \
    --benchmark_out="$work/zip.json" --benchmark_out_format=json >/dev/null
TAL_BENCH_ARJ=$work/BENCH.ARJ "$build/bench_arj" --benchmark_repetitions=10 --benchmark_report_aggregates_only=true \
    --benchmark_out="$work/arj.json" --benchmark_out_format=json >/dev/null
zw=$(median "$work/zip.json" BM_zipwalk)
z0=$(median "$work/zip.json" BM_zipadd/0)
z1=$(median "$work/zip.json" BM_zipadd/1)
aw=$(median "$work/arj.json" BM_arjwalk)
a0=$(median "$work/arj.json" BM_arjadd/0)
a1=$(median "$work/arj.json" BM_arjadd/1)
echo "zip minimal walk $zw; zipadd $z0 (ratio $(ratio "$z0" "$zw")), with comments $z1 (ratio $(ratio "$z1" "$zw"))"
echo "arj minimal walk $aw; arjadd $a0 (ratio $(ratio "$a0" "$aw")), with comments $a1 (ratio $(ratio "$a1" "$aw"))"
# bench_lzh makes its own chain and prints the ratio of the fastest runs.
"$build/bench_lzh" --benchmark_color=false 2>/dev/null | tail -n 1

# TINY.ZIP (one member) gives each program's fixed cost: start-up and, for
# the catalogue, allocating its tables, which the real program does once.
python3 -c "import zipfile,sys; zipfile.ZipFile(sys.argv[1],'w').writestr('one.txt','1')" "$work/TINY.ZIP"
echo "== whole programs, $members members (median of 40, ms)"
hyperfine -N --warmup 5 --runs 40 --export-json "$work/hf.json" \
    "$build/tool_zipwalk $work/BENCH.ZIP" \
    "$build/tool_zipwalk_catalogue $work/BENCH.ZIP" \
    "$build/tool_zipwalk_catalogue $work/BENCH.ZIP comments" \
    "unzip -Z1 $work/BENCH.ZIP" \
    "$build/tool_zipwalk $work/TINY.ZIP" \
    "$build/tool_zipwalk_catalogue $work/TINY.ZIP" \
    "unzip -Z1 $work/TINY.ZIP" >/dev/null
python3 - "$work/hf.json" <<'PY'
import json, sys
r = json.load(open(sys.argv[1]))['results']
t = [x['median'] * 1000 for x in r]
base = t[0]
for x, ms in zip(r, t):
    words = x['command'].split()
    label = ' '.join([words[0].split('/')[-1]] + [w.split('/')[-1] for w in words[1:]])
    print('%-45s %8.2f ms  ratio %.2f' % (label, ms, ms / base))
walk, cat, unzip = t[0] - t[4], t[1] - t[5], t[3] - t[6]
print('without the fixed cost: walk %.2f ms, catalogue %.2f ms (ratio %.2f), unzip -Z1 %.2f ms (ratio %.2f)'
      % (walk, cat, cat / walk, unzip, unzip / walk))
PY
