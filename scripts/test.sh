#!/usr/bin/env bash
# Sets everything up on a fresh Debian 12 machine, then builds the normal
# and the AddressSanitizer+UndefinedBehaviorSanitizer configurations and
# runs every test in both.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/setup.sh"
tal_install_packages
jobs=$(nproc)
status=0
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
exit $status
