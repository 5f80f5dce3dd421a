#!/usr/bin/env bash
# Sets everything up on a fresh Debian 12 machine, builds, and starts
# tallyvol in this terminal with the demo disks in drive A:, in a working
# folder of its own (TALLYVOL_WORK, else $XDG_DATA_HOME/tallyvol, else
# ~/.local/share/tallyvol), so its files never land in the source tree.
# Arguments are passed to tallyvol; relative --drive paths are taken from
# where the script was started.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/setup.sh"
tal_install_packages
tal_build "$TAL_ROOT/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo
export TALDISP=${TALDISP:-VGA}
# The demo disks (floppy images and a CD-ROM image) go into drive A: as a
# disk changer. Each is copied into the build folder once, so labels written
# on them leave the sources alone.
drives=()
if compgen -G "$TAL_ROOT/samples/disk*" >/dev/null; then
    demo="$TAL_ROOT/build/demo-disks"
    mkdir -p "$demo"
    cp -n "$TAL_ROOT"/samples/disk*.img "$TAL_ROOT"/samples/disk*.iso "$demo/"
    drives=(--drive "A=$demo/disk*")
fi
args=()
while [ $# -gt 0 ]; do
    case $1 in
        --drive) args+=("$1"); shift; [ $# -gt 0 ] || break; entry=$1 ;;
        --drive=*) entry=${1#--drive=}; args+=(--drive) ;;
        *) break ;;
    esac
    path=${entry#?=}
    [ "${path:0:1}" = / ] || entry="${entry%%=*}=$PWD/$path"
    args+=("$entry")
    shift
done
# talpdf is found on PATH, for TALPRN="talpdf -o covers.pdf".
export PATH="$TAL_ROOT/build:$PATH"
work=${TALLYVOL_WORK:-${XDG_DATA_HOME:-$HOME/.local/share}/tallyvol}
mkdir -p "$work"
cd "$work"
echo "tallyvol works in $work"
# Labels, covers and multi-column listings read a printer definition: unless
# TALPRINT names another, TALPRINT.DEF in the working folder, first a copy of
# the sample for a plain text printer.
if [ -z "${TALPRINT:-}" ] && [ ! -e TALPRINT.DEF ]; then
    cp "$TAL_ROOT/samples/PLAIN.DEF" TALPRINT.DEF
fi
exec "$TAL_ROOT/build/tallyvol" "${drives[@]}" "${args[@]}" "$@"
