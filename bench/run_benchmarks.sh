#!/bin/bash
# Every benchmark of bench/ beside its peer, each pair in one run after a
# warm-up, one line per comparison with its ratio. Builds nothing: give the
# build folder that holds the benchmarks; missing ones are left out.
#   bench/run_benchmarks.sh BUILD_DIR
# Needs python3 (the test archives, the figures); unzip and hyperfine for the
# line against unzip -Z1.
set -euo pipefail
build=$(realpath "${1:?usage: $0 BUILD_DIR}")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
have() { [[ -x $build/$1 ]]; }
# The lines matching $1 of a benchmark's output, without colours.
show() { sed 's/\x1b\[[0-9;]*m//g' | grep -E "$1" || true; }
reps=(--benchmark_repetitions=7 --benchmark_enable_random_interleaving=true)

# Each prints its own ratio lines (fastest or median repetition, see there).
if have bench_scan; then "$build/bench_scan" 2>/dev/null | show '^scan of'; fi
# The same on two processors and on one.
if have bench_scan && command -v taskset >/dev/null; then
    for cpus in 0,1 0; do
        taskset -c "$cpus" "$build/bench_scan" 2>/dev/null | show '^scan of' | sed "s/^/taskset -c $cpus: /"
    done
fi
if have bench_database; then "$build/bench_database" "${reps[@]}" 2>/dev/null | show ' = '; fi
if have bench_large; then "$build/bench_large" "${reps[@]}" 2>/dev/null | show ' = |^peak memory per entry'; fi
if have bench_select; then "$build/bench_select" "${reps[@]}" 2>/dev/null | show ' = '; fi
if have bench_export; then "$build/bench_export" "${reps[@]}" 2>/dev/null | show ' = '; fi
if have bench_lzh; then "$build/bench_lzh" 2>/dev/null | show '^lzhadd'; fi
if have bench_import; then "$build/bench_import" 2>/dev/null | show '^import pass'; fi
if have bench_columns; then "$build/bench_columns" "${reps[@]}" 2>/dev/null | show ' = '; fi
if have bench_dups; then "$build/bench_dups" "${reps[@]}" 2>/dev/null | show ' = |^duplicates kept'; fi
# A CD-ROM image of 30,000 files indexed beside isoinfo -l and xorriso -find.
"$(dirname "$0")/bench_iso.sh" "$build" | show '^indexing 30,000|ratio to isoinfo'
if have tool_utility_run; then bash "$(dirname "${BASH_SOURCE[0]}")/utilities.sh" "$build" 2>/dev/null | show ' = |^input'; fi

# The ZIP and ARJ benchmarks read a 30,000-member archive named in the
# environment; they report times only, the ratio is the medians'.
have bench_zip || have bench_arj || exit 0
python3 - "$work" <<'PY'
import struct, sys, zipfile, zlib
work, n = sys.argv[1], 30000
with zipfile.ZipFile(work + '/BENCH.ZIP', 'w', zipfile.ZIP_STORED) as z:
    for i in range(n):
        zi = zipfile.ZipInfo('dir%03d/file%05d.txt' % (i // 300, i), date_time=(1999, 1 + i % 12, 1 + i % 28, 0, 0, 0))
        zi.comment = b'member comment %d' % i if i % 2 == 0 else b''
        z.writestr(zi, b'x' * (i % 50))
def header(basic):
    return b'\x60\xea' + struct.pack('<H', len(basic)) + basic + struct.pack('<I', zlib.crc32(basic)) + b'\0\0'
fmt = '<BBBBBBBBIIIIHHBB'
out = bytearray(header(struct.pack(fmt, 30, 11, 1, 0, 0x10, 0, 2, 0, 0x2a592a6b, 0x2a592a6b, 0, 0, 0, 0, 0, 0)
                       + b'BENCH.ARJ\0bench archive\0'))
for i in range(n):
    data = b'x' * (i % 50)
    fixed = struct.pack(fmt, 30, 11, 1, 0, 0x10, 0, 0, 0, 19 << 25 | 1 << 21 | 1 << 16, len(data), len(data),
                        zlib.crc32(data), 7, 0o644, 0, 0)
    out += header(fixed + b'dir%03d/file%05d.txt\0' % (i // 300, i) + (b'member comment %d' % i if i % 2 == 0 else b'')
                  + b'\0') + data
open(work + '/BENCH.ARJ', 'wb').write(out + b'\x60\xea\0\0')
PY
# "NAME_median" real times of a Google Benchmark JSON file: A / B for each pair.
ratios() {
    python3 - "$@" <<'PY'
import json, sys
t = {b['name'][:-7]: b['real_time'] for b in json.load(open(sys.argv[1]))['benchmarks'] if b['name'].endswith('_median')}
for a, b in zip(sys.argv[2::2], sys.argv[3::2]):
    if a in t and b in t:
        print('%s %.3f ms / %s %.3f ms = %.2f' % (a, t[a], b, t[b], t[a] / t[b]))
PY
}
if have bench_zip; then
    TAL_BENCH_ZIP=$work/BENCH.ZIP "$build/bench_zip" "${reps[@]}" --benchmark_out="$work/zip.json" >/dev/null 2>&1
    ratios "$work/zip.json" BM_zipadd/0 BM_zipwalk BM_zipadd/1 BM_zipwalk
fi
if have bench_arj; then
    TAL_BENCH_ARJ=$work/BENCH.ARJ "$build/bench_arj" "${reps[@]}" --benchmark_out="$work/arj.json" >/dev/null 2>&1
    ratios "$work/arj.json" BM_arjadd/0 BM_arjwalk BM_arjadd/1 BM_arjwalk
fi
# Whole programs: the archive read into the catalogue against unzip -Z1.
if have tool_zipwalk_catalogue && command -v hyperfine >/dev/null && command -v unzip >/dev/null; then
    hyperfine -N --warmup 5 --runs 30 --export-json "$work/hf.json" \
        "$build/tool_zipwalk_catalogue $work/BENCH.ZIP" "unzip -Z1 $work/BENCH.ZIP" >/dev/null 2>&1
    python3 - "$work/hf.json" <<'PY'
import json, sys
ours, unzip = (r['median'] * 1000 for r in json.load(open(sys.argv[1]))['results'])
print('tool_zipwalk_catalogue %.2f ms / unzip -Z1 %.2f ms = %.2f (whole programs)' % (ours, unzip, ours / unzip))
PY
fi
# Descriptions: FILE_ID.DIZ of 1,000 archives against unzip -p.
if have tool_dizindex && command -v hyperfine >/dev/null && command -v unzip >/dev/null; then
    "$(dirname "$0")/diz.sh" "$build"
fi
