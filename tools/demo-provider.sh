#!/usr/bin/env bash
# Runs a complete provider on 127.0.0.1 for trying Telvoro out: the billing web interface
# (provider simulator), a SIP server (Kamailio) with the same accounts, and a remote party
# (baresip) that answers calls to 1099 with a tone. Then starts Telvoro and stops everything
# when Telvoro exits.
# Usage: tools/demo-provider.sh <build-dir>
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-"$root/build"}
sip_port=5070
web_port=8070
party_port=5080
party_ctrl=5081

work=$(mktemp -d)
pids=()
cleanup() {
    # Stop what we started, by PID: the party before the server. Each runs in a process
    # group of its own, so Kamailio's workers go with it.
    for ((i = ${#pids[@]} - 1; i >= 0; i--)); do
        kill -TERM -- "-${pids[i]}" 2>/dev/null || true
        wait "${pids[i]}" 2>/dev/null || true
        kill -KILL -- "-${pids[i]}" 2>/dev/null || true
    done
    rm -rf "$work"
}
trap cleanup EXIT INT TERM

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
    SIP_PORT=$sip_port DOMAIN=127.0.0.1 RUN_DIR="$work/kamailio/run" DB_DIR="$work/kamailio/db"

setsid "$build/tools/provider-sim/telvoro-provider-sim" --port $web_port --accounts "$work/accounts.json" \
    --log "$work/provider.log" > /dev/null &
pids+=($!)
setsid kamailio -f "$work/kamailio/kamailio.cfg" -DD -E -Y "$work/kamailio/run" -m 32 -M 4 \
    > "$work/kamailio.log" 2>&1 &
pids+=($!)
sleep 1

# The remote party answers by itself and plays a tone.
sox -n -r 8000 -c 1 -b 16 "$work/tone.wav" synth 600 sine 440 vol 0.3
fill "$root/tests/fixtures/sip/baresip-config.in" "$work/baresip/config" \
    SIP_PORT=$party_port TONE_WAV="$work/tone.wav" RTP_PORTS="20000-20100" CTRL_PORT=$party_ctrl
echo "<sip:1099@127.0.0.1:$sip_port>;auth_pass=demo1099;answermode=auto;regint=600" > "$work/baresip/accounts"
setsid baresip -f "$work/baresip" > "$work/baresip.log" 2>&1 < /dev/null &
pids+=($!)

# Point Telvoro at this provider unless the user configured one.
provider_ini="${XDG_CONFIG_HOME:-$HOME/.config}/Telvoro/provider.ini"
if [ ! -e "$provider_ini" ]; then
    mkdir -p "$(dirname "$provider_ini")"
    printf '[Provider]\nSipHost=127.0.0.1:%s\nWebBase=http://127.0.0.1:%s/\n' $sip_port $web_port > "$provider_ini"
fi

cat <<MSG
Demo provider on 127.0.0.1 is running:
  billing web interface  http://127.0.0.1:$web_port/
  SIP server             127.0.0.1:$sip_port
Sign in with user name 1001 and password demo1001, then call 1099 to hear a tone.
MSG

exe="$build/app/telvoro"
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    echo "No display: Telvoro runs on a virtual display (xvfb-run)."
    xvfb-run -a "$exe"
else
    "$exe"
fi
