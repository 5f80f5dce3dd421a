#!/usr/bin/env bash
# Sets everything up on a fresh Debian 12 machine, builds, and starts
# tallyvol in this terminal with the demo disks in drive A:.
# Arguments are passed to tallyvol.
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
# Labels, covers and multi-column listings read a printer definition: the
# sample for a plain text printer unless TALPRINT names another. The name
# field takes 60 characters of 8.3 components, so the shorter of its two
# paths, when that fits. talpdf is found on PATH, for
# TALPRN="talpdf -o covers.pdf".
export PATH="$TAL_ROOT/build:$PATH"
if [ -z "${TALPRINT:-}" ]; then
    def="$TAL_ROOT/samples/PLAIN.DEF"
    rel=$(realpath --relative-to=. "$def")
    [ ${#rel} -lt ${#def} ] && def=$rel
    if [ ${#def} -le 60 ] && ! tr '/' '\n' <<<"$def" | grep -qE '^.{13,}$'; then
        export TALPRINT="$def"
    else
        echo "Note: the path of samples/PLAIN.DEF does not fit the printer definition name; set TALPRINT." >&2
    fi
fi
exec "$TAL_ROOT/build/tallyvol" "${drives[@]}" "$@"
