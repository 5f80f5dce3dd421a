#!/usr/bin/env bash
# --help and --version answer on standard output without a terminal, and
# every manual page in man/ formats without warnings and is installed.
set -uo pipefail
TAL_BIN=$(readlink -f "$1")
ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
FAILS=0
PASSES=0
check() {
    local what=$1; shift
    if "$@"; then PASSES=$((PASSES + 1)); echo "ok - $what"; else FAILS=$((FAILS + 1)); echo "FAILED - $what"; fi
}

# Neither standard input nor standard output is a terminal, and no TERM.
run() { env -u TERM "$TAL_BIN" "$@" </dev/null >"$WORK/out" 2>"$WORK/err"; echo $? >"$WORK/status"; }
status_is() { [ "$(cat "$WORK/status")" = "$1" ]; }
out_has() { grep -qF -- "$1" "$WORK/out"; }
err_empty() { [ ! -s "$WORK/err" ]; }

run --help
check "--help exits 0" status_is 0
check "--help prints the usage" out_has "Usage: tallyvol [--drive L=PATH ...] [configuration-file [database-file]]"
check "--help names the manual" out_has "man tallyvol"
check "--help writes nothing on standard error" err_empty
run --drive "A=$WORK" --help
check "--help after a drive option" status_is 0
run --version
check "--version exits 0" status_is 0
check "--version prints the version" out_has "tallyvol 5.12"
check "--version writes nothing on standard error" err_empty
run --no-such-option
check "an unknown option exits 2" status_is 2
check "and says so" grep -qF "tallyvol: unknown option --no-such-option" "$WORK/err"
# The options are read before anything else: no files appear.
check "no files left by the options" test -z "$(ls -A "$WORK" | grep -v -e '^out$' -e '^err$' -e '^status$')"

pages=("$ROOT"/man/*.1)
check "there are manual pages" test -e "${pages[0]}"
for page in "${pages[@]}"; do
    name=$(basename "$page")
    check "$name: groff -ww -z -man gives no warnings" \
        bash -c "[ -z \"\$(groff -ww -z -man '$page' 2>&1)\" ]"
    MANWIDTH=80 man -l "$page" >"$WORK/page" 2>"$WORK/page.err" || true
    check "$name: man -l formats it without complaints" bash -c "[ ! -s '$WORK/page.err' ]"
    for section in NAME SYNOPSIS DESCRIPTION; do
        check "$name: has $section" grep -q "^$section" "$WORK/page"
    done
done
MANWIDTH=80 man -l "$ROOT/man/tallyvol.1" >"$WORK/page" 2>/dev/null
for section in OVERVIEW OPTIONS DRIVES KEYS FILES ENVIRONMENT "EXIT STATUS"; do
    check "tallyvol.1: has $section" grep -q "^$section" "$WORK/page"
done

# The build installs the program and every page.
BUILD=$(dirname "$TAL_BIN")
if [ -f "$BUILD/cmake_install.cmake" ]; then
    cmake --install "$BUILD" --prefix "$WORK/inst" >/dev/null
    check "installed the program" test -x "$WORK/inst/bin/tallyvol"
    for page in "${pages[@]}"; do
        check "installed $(basename "$page")" test -f "$WORK/inst/share/man/man1/$(basename "$page")"
    done
fi

echo "$PASSES passed, $FAILS failed"
[ "$FAILS" -eq 0 ]
