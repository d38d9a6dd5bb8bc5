#!/usr/bin/env bash
# Makes the Debian package. It is built in a build directory of its own, configured for the
# /usr prefix, because the program looks for its data files and engine module where it was
# built to find them; the package is then made from that build with cpack.
# Usage: tools/package.sh [build-dir] [extra cmake arguments...]
#   build-dir defaults to build-package; the .deb is left in it and its path printed.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
dir=${1:-"$root/build-package"}
shift || true
cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_INSTALL_PREFIX=/usr -DTELVORO_BUILD_TESTS=OFF "$@" >/dev/null
cmake --build "$dir" -j "$(nproc)"
rm -f "$dir"/telvoro_*.deb
(cd "$dir" && cpack -G DEB --config CPackConfig.cmake)
ls "$dir"/telvoro_*.deb
