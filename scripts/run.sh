#!/usr/bin/env bash
# Sets everything up on a fresh Debian 12 machine, builds, and starts
# tallyvol in this terminal with the demo disks in drive A:.
# Arguments are passed to tallyvol.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/setup.sh"
tal_install_packages
tal_build "$TAL_ROOT/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo
export TALDISP=${TALDISP:-VGA}
drives=()
if compgen -G "$TAL_ROOT/samples/*.img" >/dev/null; then
    drives=(--drive "A=$TAL_ROOT/samples/*.img")
fi
exec "$TAL_ROOT/build/tallyvol" "${drives[@]}" "$@"
