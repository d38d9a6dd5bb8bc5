#!/usr/bin/env bash
# Telvoro beside its peers (a bare Qt window, Twinkle, baresip) on a private Xvfb display with
# private user folders; prints one table. Twinkle is optional (apt-get install twinkle).
# One of the baresip callers plays its ringback and calls through ALSA's "pulse" device into
# the bench's sound server: that needs libasound2-plugins (baresip's alsa module is in
# baresip-core).
# Usage: bench/peers/run.sh [build-dir] [rounds] [idle seconds] [calls] [start-up runs]
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-"$root/build"}
shift || true
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
export HOME="$tmp/home" XDG_CONFIG_HOME="$tmp/config" XDG_DATA_HOME="$tmp/data" XDG_RUNTIME_DIR="$tmp/run"
mkdir -p "$HOME" "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" && mkdir -m 700 "$XDG_RUNTIME_DIR"
unset DBUS_SESSION_BUS_ADDRESS
export QT_QPA_PLATFORM=xcb
"$root/tools/with-xvfb.sh" "$build/bench/peers_bench" "$@"
