#!/usr/bin/env bash
# Sets everything up on a fresh Debian 12 machine, then builds the normal
# and the AddressSanitizer+UndefinedBehaviorSanitizer configurations and
# runs every test in both.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/setup.sh"
tal_install_packages
jobs=$(nproc)
status=0
echo "=== layers"
bash "$TAL_ROOT/scripts/check_layers.sh" "$TAL_ROOT" || status=1
for config in normal sanitize; do
    dir="$TAL_ROOT/build-test-$config"
    opts=(-DCMAKE_BUILD_TYPE=RelWithDebInfo)
    [ "$config" = sanitize ] && opts+=(-DTAL_SANITIZE=ON -DTAL_BENCH=OFF)
    echo "=== $config build"
    tal_build "$dir" "${opts[@]}"
    echo "=== $config tests"
    ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
        ctest --test-dir "$dir" --output-on-failure -j "$jobs" || status=1
done
# Every fuzz target, briefly, from its saved corpus (new inputs go to a
# scratch folder, not into the sources).
echo "=== fuzz smoke run"
fdir="$TAL_ROOT/build-test-fuzz"
CC=clang CXX=clang++ cmake -S "$TAL_ROOT" -B "$fdir" -G Ninja -DTAL_FUZZ=ON -DTAL_BENCH=OFF \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
mapfile -t fuzzers < <(cd "$TAL_ROOT/fuzz" && ls fuzz_*.cpp | sed 's/\.cpp$//')
cmake --build "$fdir" --target "${fuzzers[@]}"
seconds=${TAL_FUZZ_SECONDS:-10}
for target in "$fdir"/fuzz_*; do
    [ -x "$target" ] || continue
    name=$(basename "$target")
    scratch=$(mktemp -d)
    if "$target" -max_total_time="$seconds" -timeout=5 -rss_limit_mb=2048 -print_final_stats=1 \
        "$scratch" "$TAL_ROOT/fuzz/corpus/$name" >"$scratch.log" 2>&1; then
        echo "ok - $name ($(grep -o 'stat::number_of_executed_units: *[0-9]*' "$scratch.log" | grep -o '[0-9]*$' || echo '?') runs)"
    else
        echo "FAILED - $name"; tail -30 "$scratch.log"; status=1
    fi
    rm -rf "$scratch" "$scratch.log"
done
exit $status
