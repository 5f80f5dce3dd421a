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
exec "$TAL_ROOT/build/tallyvol" "${drives[@]}" "$@"
