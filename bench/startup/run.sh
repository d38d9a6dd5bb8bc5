#!/usr/bin/env bash
# Start-up benchmark on a private Xvfb display with private user folders.
# Usage: bench/startup/run.sh [build-dir] [runs]
# TELVORO_EXE and BARE_EXE choose other programs to compare (another build's, say).
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-"$root/build"}
runs=${2:-15}
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
export HOME="$tmp/home" XDG_CONFIG_HOME="$tmp/config" XDG_DATA_HOME="$tmp/data" XDG_RUNTIME_DIR="$tmp/run"
mkdir -p "$HOME" "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" && mkdir -m 700 "$XDG_RUNTIME_DIR"
# An installed program has its provider; without one the start opens a failure box.
mkdir -p "$XDG_CONFIG_HOME/Telvoro"
printf '[Provider]\nSipHost=127.0.0.1:5060\nWebBase=http://127.0.0.1:9/\n' >"$XDG_CONFIG_HOME/Telvoro/provider.ini"
unset DBUS_SESSION_BUS_ADDRESS
export QT_QPA_PLATFORM=xcb
# -noreset: the server must not start over each time the last client leaves.
"$root/tools/with-xvfb.sh" -s "-screen 0 1280x1024x24 -noreset" "$build/bench/startup_bench" "${TELVORO_EXE:-$build/app/telvoro}" \
    "${BARE_EXE:-$build/bench/bare_window}" "$runs"
