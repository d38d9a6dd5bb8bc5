#!/usr/bin/env bash
# Runs a command as a client of a private headless Wayland compositor (weston) that offers an
# X server through XWayland, as a GNOME or KDE Wayland session does. The screen is 1280 x 1024.
# Exits 77 (the test counts as skipped) when weston or Xwayland is not installed.
set -euo pipefail

for tool in weston Xwayland; do
    if ! command -v "$tool" >/dev/null; then
        echo "SKIP: $tool is not installed (apt-get install --no-remove weston xwayland)"
        exit 77
    fi
done

run=$(mktemp -d)
chmod 700 "$run"
weston_pid=
finish() {
    if [ -n "$weston_pid" ]; then
        kill "$weston_pid" 2>/dev/null || true
        wait "$weston_pid" 2>/dev/null || true
    fi
    rm -rf "$run"
}
trap finish EXIT

XDG_RUNTIME_DIR=$run weston --backend=headless-backend.so --xwayland --socket=wayland-test \
    --width=1280 --height=1024 --idle-time=0 --log="$run/weston.log" &
weston_pid=$!

# Weston names the X display it opened for XWayland in its log.
display=
for _ in $(seq 100); do
    display=$(sed -n 's/.*xserver listening on display \(:[0-9]*\).*/\1/p' "$run/weston.log" \
        2>/dev/null || true)
    [ -n "$display" ] && break
    if ! kill -0 "$weston_pid" 2>/dev/null; then
        echo "weston did not start:" >&2
        cat "$run/weston.log" >&2 || true
        exit 1
    fi
    sleep 0.1
done
if [ -z "$display" ]; then
    echo "weston opened no X display:" >&2
    cat "$run/weston.log" >&2
    exit 1
fi

# The socket by its full path: the test moves XDG_RUNTIME_DIR into its private folders.
export WAYLAND_DISPLAY=$run/wayland-test DISPLAY=$display XDG_SESSION_TYPE=wayland
unset QT_QPA_PLATFORM
"$@"
