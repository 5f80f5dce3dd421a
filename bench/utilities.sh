#!/bin/bash
# talcut, taljoin and taltag beside cat of the same input to a file on the
# same filesystem, on large-layout databases of 1,000,000 file records with
# comments on one in ten: wall time (the median, as the machine may be
# shared) and processor time (the mean), and the ratio of their
# throughput to cat's (cat's time / the program's). Also beside dd with
# conv=fsync, which like the programs makes its output durable before it
# ends. Then the peak memory of each at 100,000 and 1,000,000 records.
# The programs run through tool_utility_run: their own main, with the keys
# a user would type, on the fake backend's clock (so the banner pause takes
# no time) and the real files.
#   bench/utilities.sh BUILD_DIR [WORK_PARENT]
# Needs hyperfine and GNU time (/usr/bin/time).
set -euo pipefail
build=$(realpath "${1:?usage: $0 BUILD_DIR [WORK_PARENT]}")
work=$(mktemp -d -p "${2:-${TMPDIR:-/tmp}}")
trap 'rm -rf "$work"' EXIT
tool=$build/tool_utility_run
cd "$work"
set -f  # the programs take "*" as a parameter

outputs='rm -f CATOUT.DIR ID-ADDED.DIR 1ST_HALF.DIR 2ND_HALF.DIR MERGED.DIR'
declare -A run=(
    [taltag]="$tool taltag . * IN.DIR"
    [talcut]="$tool talcut . * IN.DIR"
    [taljoin]="$tool taljoin . * IN.DIR B.DIR MERGED.DIR - -"
)
# The peer reads what the program reads: taljoin both inputs.
declare -A peer=(
    [taltag]="IN.DIR" [talcut]="IN.DIR" [taljoin]="IN.DIR B.DIR"
)

# "median_ms cpu_ms" of a hyperfine JSON result, by command index.
times() {
    python3 - "$1" "$2" <<'PY'
import json, sys
r = json.load(open(sys.argv[1]))['results'][int(sys.argv[2])]
print('%.1f %.1f' % (r['median'] * 1e3, (r['user'] + r['system']) * 1e3))
PY
}
ratio() { python3 -c "print('%.2f' % ($1 / $2))"; }

"$tool" make . IN.DIR 1000000 DISK
"$tool" make . B.DIR 1000000 OTHR
echo "input: 1,000,000 file records, $(stat -c %s IN.DIR) bytes, large layout"
for p in taltag talcut taljoin; do
    files=${peer[$p]}
    hyperfine -N -w 3 -r 15 --prepare "$outputs" --export-json "$work/$p.json" \
        "sh -c 'cat $files > CATOUT.DIR'" \
        "sh -c 'cat $files | dd of=CATOUT.DIR bs=1M conv=fsync status=none'" \
        "${run[$p]}" >/dev/null
    read -r cat_ms cat_cpu < <(times "$work/$p.json" 0)
    read -r dd_ms dd_cpu < <(times "$work/$p.json" 1)
    read -r prog_ms prog_cpu < <(times "$work/$p.json" 2)
    echo "$p $prog_ms ms, cpu $prog_cpu ms / cat $cat_ms ms, cpu $cat_cpu ms = throughput $(ratio "$cat_ms" "$prog_ms") of cat's, cpu ratio $(ratio "$cat_cpu" "$prog_cpu")"
    echo "$p $prog_ms ms / cat+fsync $dd_ms ms = throughput $(ratio "$dd_ms" "$prog_ms") of cat+fsync's"
done

# Peak memory, in the same run of each size.
declare -A rss
for n in 100000 1000000; do
    "$tool" make . IN.DIR "$n" DISK
    "$tool" make . B.DIR "$n" OTHR
    for p in taltag talcut taljoin; do
        eval "$outputs"
        rss[$p.$n]=$(/usr/bin/time -f '%M' -o "$work/rss" ${run[$p]} >/dev/null 2>&1; cat "$work/rss")
    done
done
for p in taltag talcut taljoin; do
    a=${rss[$p.100000]} b=${rss[$p.1000000]}
    echo "peak memory $p: $a KB at 100,000 records, $b KB at 1,000,000 = $(ratio "$b" "$a")"
done
