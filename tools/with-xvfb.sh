#!/usr/bin/env bash
# Runs a command on a private virtual X display (Xvfb) and takes the display down after it.
# The server picks its own free display number (-displayfd), so that copies started at the
# same moment never race for one (xvfb-run -a can), and only holders of this run's cookie
# may connect.
# Usage: tools/with-xvfb.sh [-s "server arguments"] command [arguments...]
set -euo pipefail
server_args="-screen 0 1280x1024x24"
if [ "${1:-}" = "-s" ]; then
    server_args=$2
    shift 2
fi
[ $# -gt 0 ] || {
    echo "usage: $0 [-s \"server arguments\"] command [arguments...]" >&2
    exit 2
}
for tool in Xvfb xauth; do
    command -v "$tool" >/dev/null || {
        echo "with-xvfb: $tool is missing (Debian packages xvfb, xauth)" >&2
        exit 127
    }
done

dir=$(mktemp -d "${TMPDIR:-/tmp}/with-xvfb.XXXXXX")
xvfb=""
cleanup() {
    if [ -n "$xvfb" ]; then
        kill -TERM "$xvfb" 2>/dev/null || true
        wait "$xvfb" 2>/dev/null || true
    fi
    rm -rf "$dir"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

# The server accepts every cookie in its file, whatever display the entry names.
auth="$dir/Xauthority"
: >"$auth"
cookie=$(od -An -N16 -tx1 /dev/urandom | tr -d ' \n')
xauth -q -f "$auth" add ":0" MIT-MAGIC-COOKIE-1 "$cookie"
# A client of this run's cookie, to prove that the display is really ours (optional).
probe=""
for tool in xdotool xdpyinfo; do
    if command -v "$tool" >/dev/null; then
        probe=$tool
        break
    fi
done
can_connect() { # display
    case "$probe" in
    xdotool) DISPLAY=":$1" XAUTHORITY="$auth" timeout 20 xdotool getdisplaygeometry ;;
    xdpyinfo) DISPLAY=":$1" XAUTHORITY="$auth" timeout 20 xdpyinfo ;;
    *) true ;;
    esac >/dev/null 2>"$dir/probe.err"
}

# Starts the server; sets number, or returns 1 when it does not come up.
start_server() {
    : >"$dir/display"
    # -noreset: a client leaving (the probe, a program that restarts itself) must not make the
    # server start over while the next one connects.
    # shellcheck disable=SC2086 # the server arguments are words
    Xvfb -displayfd 3 -nolisten tcp -noreset -auth "$auth" $server_args 3>"$dir/display" \
        >"$dir/xvfb.log" 2>&1 &
    xvfb=$!
    # The server writes its display number once it accepts connections.
    for _ in {1..300}; do
        [ -s "$dir/display" ] && break
        kill -0 "$xvfb" 2>/dev/null || break
        sleep 0.1
    done
    number=$(head -n 1 "$dir/display" 2>/dev/null || true)
    [[ $number =~ ^[0-9]+$ ]] || return 1
    xauth -q -f "$auth" add ":$number" MIT-MAGIC-COOKIE-1 "$cookie"
}

stop_server() {
    kill -TERM "$xvfb" 2>/dev/null || true
    wait "$xvfb" 2>/dev/null || true
    xvfb=""
}

# A display that does not take our client (seen rarely on a busy machine, with many virtual
# displays coming and going) is replaced by a new one rather than failing the command.
for attempt in 1 2 3 4; do
    if ! start_server; then
        echo "with-xvfb: the virtual display did not start:" >&2
        cat "$dir/xvfb.log" >&2
        exit 1
    fi
    can_connect "$number" && break
    echo "with-xvfb: display :$number (attempt $attempt) refused a client:" \
        "$(cat "$dir/probe.err")" >&2
    tail -n 20 "$dir/xvfb.log" >&2
    stop_server
    if [ "$attempt" = 4 ]; then
        exit 1
    fi
done

code=0
DISPLAY=":$number" XAUTHORITY="$auth" "$@" || code=$?
exit "$code"
