#!/usr/bin/env bash
# Installs what Telvoro needs, builds it and starts it against the local demo provider (under
# a virtual display when the machine has none).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/tools/install-deps.sh" --run
"$root/tools/build.sh" "$root/build"
# Starts the local demo provider with Telvoro and stops it when Telvoro (and any copy it
# restarted into) has ended.
exec "$root/tools/demo-provider.sh" "$root/build"
