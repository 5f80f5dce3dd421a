#!/usr/bin/env bash
# The real program indexing a host tree through the menu, in tmux, against
# find -printf on the same tree: wall time of each, and the processor time
# (user + system) of the program during its indexing run.
#   bench/bench_scan_menu.sh BUILD_DIR TREE [ROUNDS]
# The clock starts when the disk name is entered and stops when the next
# disk is asked for (after "Name used but not written to disk"), read from
# the screen every 10 ms; the processor time is
# the program's own, from /proc, in clock ticks.
set -euo pipefail
build=$(realpath "${1:?usage: $0 BUILD_DIR TREE [ROUNDS]}")
tree=$(realpath "${2:?usage: $0 BUILD_DIR TREE [ROUNDS]}")
rounds=${3:-3}
work=$(mktemp -d)
sock="tal-bench-menu-$$"
trap 'tmux -L "$sock" kill-server 2>/dev/null || true; rm -rf "$work"' EXIT
tmx() { tmux -L "$sock" -f /dev/null "$@"; }
screen_text() { tmx capture-pane -p -t t; }
wait_for() {
    local i
    for ((i = 0; i < ${2:-30} * 100; i++)); do
        screen_text | grep -qF -- "$1" && return 0
        sleep 0.01
    done
    echo "timed out waiting for: $1" >&2
    screen_text >&2
    return 1
}
keys() { tmx send-keys -t t "$@"; }
now() { date +%s.%N; }
ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }
hz=$(getconf CLK_TCK)
files=$(find "$tree" -type f | wc -l)
dirs=$(find "$tree" -mindepth 1 -type d | wc -l)

ours=() ours_cpu=() peer=() peer_cpu=()
for ((r = 0; r < rounds; r++)); do
    rm -f "$work"/TALLYVOL.*
    tmx new-session -d -s t -x 80 -y 25 \
        "cd '$work' && env TERM=screen-256color TALICNF='$work/' TALDISP=VGA TALDRIVES='A=$tree' '$build/tallyvol'; sleep 600"
    # First start: no configuration (any key), the database name (Enter).
    for ((i = 0; i < 300; i++)); do
        text=$(screen_text)
        grep -qF "Tallyvol Main Menu" <<<"$text" && break
        last=$(grep -v '^ *$' <<<"$text" | tail -n 2 || true)
        if grep -qE "hit any key *$" <<<"$(tail -n 1 <<<"$last")"; then keys Space; sleep 0.2
        elif grep -qF "database file name or ESC:" <<<"$last"; then keys Enter; sleep 0.2
        else sleep 0.05; fi
    done
    # Room for the tree: size limits, then allocate.
    keys o
    wait_for "Primary Configuration Menu" >/dev/null
    keys z
    wait_for "Database size limits" >/dev/null
    keys f; keys -l "$((files + dirs + 100))"; keys Enter
    keys s; keys -l "$((dirs + 100))"; keys Enter
    keys m
    wait_for "($((files + dirs + 100)) max)" >/dev/null
    keys r r
    wait_for "Tallyvol Main Menu" >/dev/null
    keys a i
    wait_for "Hit space bar to read next disk from drive A" >/dev/null
    keys Space
    wait_for "Enter option L,E,D,ENTER:" >/dev/null
    keys e
    wait_for "Enter name for this disk:" >/dev/null
    keys B E N C H
    pid=$(pgrep -n -f "^$build/tallyvol")
    c0=$(ticks "$pid")
    t0=$(now)
    keys Enter
    # Said once the disk is committed, just before the next one is asked for.
    wait_for "Name used but not written to disk" 120 >/dev/null
    t1=$(now)
    c1=$(ticks "$pid")
    ours+=("$(echo "$t1 - $t0" | bc)")
    ours_cpu+=("$(echo "scale=3; ($c1 - $c0) / $hz" | bc)")
    keys x
    tmx kill-server 2>/dev/null || true

    # The peer: every entry's path, size and time, as find prints them.
    t0=$(now)
    usage=$( { /usr/bin/time -f "%U %S" find "$tree" -printf '%p %s %T@\n' >/dev/null; } 2>&1)
    t1=$(now)
    peer+=("$(echo "$t1 - $t0" | bc)")
    peer_cpu+=("$(echo "$usage" | awk '{print $1 + $2}')")
done
median() { printf '%s\n' "$@" | sort -g | awk '{a[NR] = $1} END {print (NR % 2) ? a[(NR + 1) / 2] : (a[NR / 2] + a[NR / 2 + 1]) / 2}'; }
mo=$(median "${ours[@]}") mc=$(median "${ours_cpu[@]}") po=$(median "${peer[@]}") pc=$(median "${peer_cpu[@]}")
echo "indexing $files files in $dirs folders through the menu: rounds ${ours[*]} s, processor ${ours_cpu[*]} s"
echo "find -printf: rounds ${peer[*]} s, processor ${peer_cpu[*]} s"
printf 'tallyvol %.3f s / find -printf %.3f s = %.2f; processor %.2f s / %.2f s = %.2f\n' \
    "$mo" "$po" "$(echo "$mo / $po" | bc -l)" "$mc" "$pc" "$(echo "$mc / $pc" | bc -l)"
