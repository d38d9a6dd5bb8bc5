#!/usr/bin/env bash
# Installs what Telvoro needs, builds it and starts it (under a virtual display when the
# machine has none).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/tools/install-deps.sh"
"$root/tools/build.sh" "$root/build"
exe="$root/build/app/telvoro"
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    echo "No display: starting Telvoro on a virtual display (xvfb-run)."
    exec xvfb-run -a "$exe"
fi
exec "$exe"
