#!/usr/bin/env bash
# Installs what the build and the tests need on Debian 12, then configures
# and builds. Sourced by run.sh and test.sh; usable alone:
#   scripts/setup.sh [BUILD_DIR [extra cmake options...]]
set -euo pipefail

TAL_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

# Build: compiler, CMake, Ninja, ncursesw, GoogleTest, Google Benchmark.
# Tests: tmux and faketime (terminal tests), mtools and dosfstools (disk
# images), clang with its runtime (fuzz targets), zip/unzip and hyperfine
# (benchmark peers), libiso9660 (CD-ROM images), xorriso and genisoimage
# (ISO fixtures and the benchmark's peer), time (peak memory of the
# companion programs), cairo with DejaVu fonts and poppler's tools (talpdf
# and its checks), groff and man-db (the manual pages' check), zlib and
# libarchive (FILE_ID.DIZ inside ZIP and LZH archives).
TAL_PACKAGES=(g++ cmake ninja-build pkg-config libncurses-dev libgtest-dev libgmock-dev
  libbenchmark-dev tmux faketime mtools dosfstools clang libclang-rt-14-dev zip unzip
  hyperfine attr libiso9660-dev xorriso genisoimage time
  libcairo2-dev fonts-dejavu-core poppler-utils groff-base man-db
  zlib1g-dev libarchive-dev)

tal_install_packages() {
    local missing=()
    for p in "${TAL_PACKAGES[@]}"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    if [ "$(id -u)" -eq 0 ]; then
        echo "Installing: ${missing[*]}"
        apt-get update -qq
        DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}" >/dev/null
    else
        echo "These Debian packages are missing: ${missing[*]}" >&2
        echo "Install them as root:  apt-get update && apt-get install ${missing[*]}" >&2
        return 1
    fi
}

tal_build() {
    local dir=$1; shift
    cmake -S "$TAL_ROOT" -B "$dir" -G Ninja "$@" >/dev/null
    cmake --build "$dir"
}

if [ "${BASH_SOURCE[0]}" = "$0" ]; then
    tal_install_packages
    tal_build "${1:-$TAL_ROOT/build}" "${@:2}"
fi
