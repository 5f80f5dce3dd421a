# Helpers for the end-to-end tests: the real binary in a private tmux server.
# Each test sources this file with the binary as $1.
set -euo pipefail

TAL_BIN=$(readlink -f "$1")
E2E_DIR=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
WORK=$(mktemp -d)
SOCK_BASE="tal-e2e-$$"
SESSIONS=0
SOCK="$SOCK_BASE-0"
FAILS=0
PASSES=0

tmx() { tmux -L "$SOCK" -f /dev/null "$@"; }

cleanup() {
    local i
    for ((i = 0; i <= SESSIONS; i++)); do tmux -L "$SOCK_BASE-$i" kill-server 2>/dev/null || true; done
    sleep 0.2
    rm -rf "$WORK" 2>/dev/null || true
}
trap cleanup EXIT

# start_session CMD...: runs CMD in an 80x25 window, in $WORK, through a
# wrapper that records the terminal settings before and after.
start_session() {
    local cmd="$*"
    # A fresh server per session: reusing a socket just killed can race.
    SESSIONS=$((SESSIONS + 1))
    SOCK="$SOCK_BASE-$SESSIONS"
    cat > "$WORK/wrap.sh" <<WRAP
cd "$WORK"
stty -g > "$WORK/stty.before"
$cmd
echo "\$?" > "$WORK/status"
stty -g > "$WORK/stty.after"
echo WRAPPER-DONE
exec sleep 600
WRAP
    tmx new-session -d -s t -x 80 -y 25 "env TERM=screen-256color bash $WORK/wrap.sh"
}

screen_text() { tmx capture-pane -p -t t; }

# wait_for TEXT [SECONDS]: waits until TEXT is on the screen.
wait_for() {
    local text=$1 limit=${2:-15} i
    for ((i = 0; i < limit * 10; i++)); do
        if screen_text | grep -qF -- "$text"; then return 0; fi
        sleep 0.1
    done
    echo "--- screen while waiting for: $text"
    screen_text
    return 1
}

# wait_re REGEX [SECONDS]: waits until a line matches the extended regex.
wait_re() {
    local re=$1 limit=${2:-15} i
    for ((i = 0; i < limit * 10; i++)); do
        if screen_text | grep -qE -- "$re"; then return 0; fi
        sleep 0.1
    done
    echo "--- screen while waiting for /$re/"
    screen_text
    return 1
}

# through_startup: answers the first start's questions (no configuration
# file: any key; the database name: Enter; not found: any key) until the
# main menu shows.
through_startup() {
    local i text
    for ((i = 0; i < 150; i++)); do
        text=$(screen_text)
        if grep -qF "Tallyvol Main Menu" <<<"$text"; then return 0; fi
        # The question asked is on the last lines written.
        text=$(grep -v '^ *$' <<<"$text" | tail -n 2 || true)
        if grep -qE "hit any key *$" <<<"$(tail -n 1 <<<"$text")"; then keys Space; sleep 0.3
        elif grep -qF "database file name or ESC:" <<<"$text"; then keys Enter; sleep 0.3
        else sleep 0.1; fi
    done
    echo "--- screen while going through start-up"
    screen_text
    return 1
}

on_screen() { screen_text | grep -qF -- "$1"; }

keys() { tmx send-keys -t t "$@"; }

# Esc alone: the program tells it from an Alt prefix by a short pause.
esc() { keys Escape; sleep 0.15; }

program_pid() { pgrep -f -n "^$TAL_BIN" || pgrep -n -f "$(basename "$TAL_BIN")"; }

check() {
    local what=$1; shift
    if "$@"; then
        PASSES=$((PASSES + 1)); echo "ok - $what"
    else
        FAILS=$((FAILS + 1)); echo "FAILED - $what"
    fi
}

finish() {
    echo "$PASSES passed, $FAILS failed"
    [ "$FAILS" -eq 0 ]
}

# The terminal was handed back exactly as it was found.
terminal_restored() {
    wait_for WRAPPER-DONE 15 >/dev/null && cmp -s "$WORK/stty.before" "$WORK/stty.after" &&
        [ "$(tmx display -p -t t '#{cursor_flag}')" = 1 ]
}

stop_session() { tmx kill-server 2>/dev/null || true; }

# From the main menu: W, the database's own name, checked as WHAT.
save_database() {
    keys w
    wait_for "database file name or ESC:" 5 >/dev/null
    keys Enter
    check "$1" wait_for "Ready" 5
}

# From the main menu: Q, yes to leaving; the terminal checked as WHAT.
quit_to_dos() {
    keys q
    wait_for "Return to DOS?" 5 >/dev/null
    keys Enter
    check "$1" terminal_restored
}

# X10 mouse reports, as an xterm sends them: mouse_at BUTTON COL ROW with
# BUTTON 0 left press, 2 right press, 3 release, 35 motion; 0-based cells.
mouse_at() {
    local b c r
    b=$(printf "\\$(printf '%03o' $((32 + $1)))")
    c=$(printf "\\$(printf '%03o' $((33 + $2)))")
    r=$(printf "\\$(printf '%03o' $((33 + $3)))")
    tmx send-keys -t t -l $'\e[M'"$b$c$r"
}

# The program under test is still running.
running() { pgrep -f "$TAL_BIN" >/dev/null; }
