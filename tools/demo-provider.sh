#!/usr/bin/env bash
# Runs a complete provider on 127.0.0.1 for trying Telvoro out: the billing web interface
# (provider simulator), a SIP server (Kamailio) with the same accounts, and a remote party
# (baresip) that answers calls to 1099 with a tone. Then starts Telvoro and stops everything
# once Telvoro has ended. Signing out restarts Telvoro (a new copy starts, the old one ends):
# the provider and the virtual display stay up as long as any copy of this run is left.
# Usage: tools/demo-provider.sh [build-dir]
# The provider's ports can be moved with these variables (defaults in brackets):
#   TELVORO_DEMO_SIP_PORT         SIP server, UDP and TCP [5070]
#   TELVORO_DEMO_WEB_PORT         billing web interface [8070]
#   TELVORO_DEMO_PARTY_PORT       remote party, UDP and TCP; TLS on the next port [5080]
#   TELVORO_DEMO_PARTY_CTRL_PORT  remote party's control connection [5090]
# Telvoro's own SIP port (UDP 5060 unless its settings name another) must be free as well.
set -euo pipefail

# Clock tick (since boot) at which process $1 started: field 22 of /proc/PID/stat.
start_tick() {
    local stat fields
    read -r stat 2>/dev/null <"/proc/$1/stat" || return 1
    # The fields after the command name, which may hold spaces, start with the third.
    read -r -a fields <<<"${stat##*) }"
    echo "${fields[19]}"
}

# Process ids of the running copies of Telvoro (executable $1) of this user that started at
# or after clock tick $2 (the start of this run), restarted copies included. Only what the
# kernel shows of every process is read: Telvoro keeps its environment and executable link
# from other processes, the user's own included.
copy_pids() {
    local exe=$1 since=$2 name dir comm argv0 uid start
    name=$(basename "$exe")
    name=${name:0:15}
    for dir in /proc/[0-9]*; do
        read -r comm 2>/dev/null <"$dir/comm" || continue
        [ "$comm" = "$name" ] || continue
        argv0=$(tr '\0' '\n' 2>/dev/null <"$dir/cmdline" | head -n 1) || continue
        [ "$argv0" = "$exe" ] || continue
        uid=$(awk '$1 == "Uid:" { print $2 }' "$dir/status" 2>/dev/null) || continue
        [ "$uid" = "$(id -u)" ] || continue
        start=$(start_tick "${dir#/proc/}") || continue
        ((start >= since)) || continue
        echo "${dir#/proc/}"
    done
}

# Runs Telvoro and returns when no copy of this run is left (first copy's exit code).
run_copies() {
    local exe=$1 since=$2 lock=$3 code=0
    "$exe" || code=$?
    # A restarted copy is started before the old one ends and takes the single-instance lock
    # when the old one lets go: block on that lock, and look for copies whenever it is free.
    while [ -n "$(copy_pids "$exe" "$since")" ]; do
        if [ -f "$lock" ] && [ ! -L "$lock" ]; then
            flock -s 9 9<"$lock" || true
        fi
        sleep 0.2
    done
    return "$code"
}

if [ "${1:-}" = "--run-copies" ]; then
    shift
    run_copies "$@"
    exit 0
fi

root=$(cd "$(dirname "$0")/.." && pwd)
self="$root/tools/$(basename "$0")"
build=${1:-"$root/build"}

fail() {
    echo "demo-provider: $*" >&2
    exit 1
}

port_setting() { # variable default
    local value=${!1:-$2}
    if ! [[ $value =~ ^[0-9]{1,5}$ ]] || ((10#$value < 1 || 10#$value > 65534)); then
        fail "$1=$value is not a port number."
    fi
    echo $((10#$value))
}
sip_port=$(port_setting TELVORO_DEMO_SIP_PORT 5070)
web_port=$(port_setting TELVORO_DEMO_WEB_PORT 8070)
party_port=$(port_setting TELVORO_DEMO_PARTY_PORT 5080)
party_ctrl=$(port_setting TELVORO_DEMO_PARTY_CTRL_PORT 5090)

exe="$build/app/telvoro"
[ -x "$exe" ] || fail "no Telvoro at $exe: build it first (tools/build.sh)."
exe=$(readlink -f "$exe")
command -v ss >/dev/null || fail "the port check needs ss (Debian package iproute2)."

# baresip also listens for TLS on its SIP port + 1.
party_tls=$((party_port + 1))

# Telvoro's own SIP port, read the way the program reads phoneCfg.ini: 5060 without the
# file or a number; none (a random port) for 0 or a number out of range.
telvoro_port() {
    local ini="${XDG_DATA_HOME:-$HOME/.local/share}/Telvoro/phoneCfg.ini" value
    value=$(grep -i -m1 '^[[:space:]]*ListenPort[[:space:]]*=' "$ini" 2>/dev/null |
        cut -d= -f2- | tr -d '[:space:]') || true
    if [[ $value =~ ^-[0-9]+$ ]] || { [[ $value =~ ^[0-9]+$ ]] &&
        { ((${#value} > 5)) || ((10#$value < 1 || 10#$value > 65535)); }; }; then
        return
    fi
    if [[ $value =~ ^[0-9]+$ ]]; then echo $((10#$value)); else echo 5060; fi
}
phone_port=$(telvoro_port)

# Is a port of this protocol taken on this machine (any address)?
port_in_use() { # tcp|udp port
    local sockets
    if [ "$1" = tcp ]; then sockets=$(ss -Hlnt); else sockets=$(ss -Hanu); fi
    awk -v p=":$2" '{ if (substr($4, length($4) - length(p) + 1) == p) found = 1 }
                    END { exit !found }' <<<"$sockets"
}

# Every port the demo needs, checked before anything starts: "port protocols what remedy".
needs=(
    "$sip_port udp,tcp the_SIP_server TELVORO_DEMO_SIP_PORT"
    "$web_port tcp the_billing_web_interface TELVORO_DEMO_WEB_PORT"
    "$party_port udp,tcp the_remote_party TELVORO_DEMO_PARTY_PORT"
    "$party_tls tcp the_remote_party's_TLS_listener TELVORO_DEMO_PARTY_PORT"
    "$party_ctrl tcp the_remote_party's_control_connection TELVORO_DEMO_PARTY_CTRL_PORT"
)
[ -z "$phone_port" ] || needs+=("$phone_port udp Telvoro's_own_SIP_port -")
declare -A wanted=()
for need in "${needs[@]}"; do
    read -r port protocols what remedy <<<"$need"
    what=${what//_/ }
    if [ -n "${wanted[$port]:-}" ]; then
        fail "port $port is wanted both by ${wanted[$port]} and by $what; choose other ports" \
            "with the TELVORO_DEMO_*_PORT variables."
    fi
    wanted[$port]=$what
    for protocol in ${protocols//,/ }; do
        port_in_use "$protocol" "$port" || continue
        if [ "$remedy" = - ]; then
            fail "port $port (${protocol^^}), $what, is already in use by another program" \
                "(another softphone?). Stop it, or give Telvoro another port in its settings."
        fi
        fail "port $port (${protocol^^}), needed by $what, is already in use by another" \
            "program. Stop it, or move the demo with $remedy=<free port>."
    done
done

work=$(mktemp -d)
# Copies of Telvoro that start from now on belong to this run.
since=$(start_tick $$)
pids=()

# True while the process lives (a zombie child counts as ended).
alive() {
    local stat
    read -r stat 2>/dev/null <"/proc/$1/stat" || return 1
    stat=${stat##*) }
    [ "${stat:0:1}" != Z ]
}

# Stops process $1 (and its process group when $2 is "group"): TERM, then KILL after 5 s.
stop() {
    local pid=$1 target=$1
    [ "${2:-}" = group ] && target="-$1"
    kill -TERM -- "$target" 2>/dev/null || true
    for _ in {1..50}; do
        alive "$pid" || break
        sleep 0.1
    done
    kill -KILL -- "$target" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
}

runner=""
cleanup() {
    # A second Ctrl+C must not cut the clean-up short (each step is bounded).
    trap '' INT TERM
    # Copies of Telvoro still running (the demo was interrupted) go first; then the copies'
    # runner ends by itself, so that the virtual display goes down and is tidied up.
    for pid in $(copy_pids "$exe" "$since"); do stop "$pid"; done
    if [ -n "$runner" ]; then
        for _ in {1..30}; do
            alive "$runner" || break
            sleep 0.1
        done
        stop "$runner" group
    fi
    # Then what we started, in reverse order: the party before the server. Each server runs
    # in a process group of its own, so Kamailio's workers go with it.
    for ((i = ${#pids[@]} - 1; i >= 0; i--)); do stop "${pids[i]}" group; done
    rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

# Waits (at most 10 s) until process $1 listens on port $3 ($2), else stops with its log.
wait_listening() { # pid tcp|udp port what log
    for _ in {1..100}; do
        port_in_use "$2" "$3" && return 0
        alive "$1" || break
        sleep 0.1
    done
    tail -n 20 "$5" >&2 2>/dev/null || true
    fail "$4 did not come up on port $3."
}

fill() { # template out NAME=value...
    local template=$1 out=$2
    shift 2
    cp "$template" "$out"
    for pair in "$@"; do sed -i "s|@${pair%%=*}@|${pair#*=}|g" "$out"; done
}

# Accounts: the billing platform and the SIP server know the same users.
mkdir -p "$work/kamailio/db" "$work/kamailio/run" "$work/baresip"
cat > "$work/accounts.json" <<JSON
{"accounts": [
  {"username": "1001", "password": "demo1001", "firstname": "Ana", "lastname": "Lima",
   "credit": "12.3456", "currency": "EUR", "version": "Vexim-1.0.4"},
  {"username": "1002", "password": "demo1002", "firstname": "Bruno", "lastname": "Costa",
   "credit": "0.50", "currency": "USD", "version": "Vexim-1.0.4"}
]}
JSON
{
    echo "id(int,auto) username(string) domain(string) password(string) ha1(string,null) ha1b(string,null)"
    echo "1:1001:127.0.0.1:demo1001::"
    echo "2:1002:127.0.0.1:demo1002::"
    echo "3:1099:127.0.0.1:demo1099::"
} > "$work/kamailio/db/subscriber"
printf 'id(int,auto) table_name(string) table_version(int)\n0:subscriber:7\n' > "$work/kamailio/db/version"
fill "$root/tests/fixtures/sip/kamailio.cfg.in" "$work/kamailio/kamailio.cfg" \
    SIP_PORT="$sip_port" DOMAIN=127.0.0.1 RUN_DIR="$work/kamailio/run" DB_DIR="$work/kamailio/db"

setsid "$build/tools/provider-sim/telvoro-provider-sim" --port "$web_port" \
    --accounts "$work/accounts.json" --log "$work/provider.log" > "$work/provider.out" 2>&1 &
pids+=($!)
wait_listening $! tcp "$web_port" "the billing web interface" "$work/provider.out"
setsid kamailio -f "$work/kamailio/kamailio.cfg" -DD -E -Y "$work/kamailio/run" -m 32 -M 4 \
    > "$work/kamailio.log" 2>&1 &
pids+=($!)
wait_listening $! udp "$sip_port" "the SIP server (Kamailio)" "$work/kamailio.log"

# The remote party answers by itself and plays a tone.
sox -n -r 8000 -c 1 -b 16 "$work/tone.wav" synth 600 sine 440 vol 0.3
fill "$root/tests/fixtures/sip/baresip-config.in" "$work/baresip/config" \
    SIP_PORT="$party_port" TONE_WAV="$work/tone.wav" RTP_PORTS="20000-20100" \
    CTRL_PORT="$party_ctrl"
echo "<sip:1099@127.0.0.1:$sip_port>;auth_pass=demo1099;answermode=auto;regint=600" > "$work/baresip/accounts"
setsid baresip -f "$work/baresip" > "$work/baresip.log" 2>&1 < /dev/null &
pids+=($!)
wait_listening $! tcp "$party_ctrl" "the remote party (baresip)" "$work/baresip.log"

# Older demo runs left their provider settings in the user's folder, where they outlived the
# run. Such a file (exactly what they wrote, nothing else) goes; any other stays.
old_ini="${XDG_CONFIG_HOME:-$HOME/.config}/Telvoro/provider.ini"
if [ -f "$old_ini" ] && [ ! -L "$old_ini" ]; then
    nl=$'\n'
    old_form="^\\[Provider\\]${nl}SipHost=127\\.0\\.0\\.1:[0-9]{1,5}${nl}"
    old_form+="WebBase=http://127\\.0\\.0\\.1:[0-9]{1,5}/${nl}\$"
    content=$(head -c 4096 "$old_ini" && echo .) || content=""
    if [[ ${content%.} =~ $old_form ]]; then
        rm -f -- "$old_ini"
        echo "Removed $old_ini: an earlier demo run wrote it; the demo's settings now last only while it runs."
    fi
fi

# The copies of Telvoro this run starts (and copies they restart into) read this provider's
# settings from the environment, in preference to any other provider.ini.
printf '[Provider]\nSipHost=127.0.0.1:%s\nWebBase=http://127.0.0.1:%s/\n' "$sip_port" "$web_port" \
    >"$work/provider.ini"
export TELVORO_PROVIDER_INI="$work/provider.ini"

cat <<MSG
Demo provider on 127.0.0.1 is running:
  billing web interface  http://127.0.0.1:$web_port/
  SIP server             127.0.0.1:$sip_port
Sign in with user name 1001 and password demo1001, then call 1099 to hear a tone.
The provider stops when Telvoro ends (Exit, then Close Program).
MSG

# The single-instance lock of Telvoro, where the program puts it.
lock_dir=${XDG_RUNTIME_DIR:-}
if [ -z "$lock_dir" ] || [ ! -d "$lock_dir" ]; then
    lock_dir=${TMPDIR:-/tmp}
    lock_dir=${lock_dir%/}
fi
lock="$lock_dir/Quandra Phone-$(id -u).lock"

# The copies run in a process of their own (inside the virtual display when there is no
# display), so that this script answers Ctrl+C at once.
run_cmd=("$BASH" "$self" --run-copies "$exe" "$since" "$lock")
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    echo "No display: Telvoro runs on a virtual display (Xvfb)."
    setsid "$root/tools/with-xvfb.sh" "${run_cmd[@]}" &
else
    setsid "${run_cmd[@]}" &
fi
runner=$!
code=0
wait "$runner" || code=$?
# Ended by itself: nothing left to stop under its id.
runner=""
exit "$code"
