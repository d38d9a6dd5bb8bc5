#!/usr/bin/env bash
# Runs a command on the X display in DISPLAY (a private Xvfb) managed by openbox, a window
# manager that frames windows and honours the places programs ask for, as the X window
# managers of GNOME and KDE do. Exits 77 (the test counts as skipped) without openbox.
set -euo pipefail

if ! command -v openbox >/dev/null; then
    echo "SKIP: openbox is not installed (apt-get install --no-remove openbox)"
    exit 77
fi

openbox --sm-disable &
wm_pid=$!
trap 'kill "$wm_pid" 2>/dev/null || true; wait "$wm_pid" 2>/dev/null || true' EXIT
# The window manager announces itself on the root window once it manages the screen.
for _ in $(seq 100); do
    xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break
    sleep 0.1
done
"$@"
