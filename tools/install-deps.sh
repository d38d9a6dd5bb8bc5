#!/usr/bin/env bash
# Installs the Debian packages Telvoro needs for one job, and nothing that is there already:
#   tools/install-deps.sh --run    build Telvoro and run the demo (tools/run-telvoro.sh)
#   tools/install-deps.sh --test   that, and what the tests need (tools/run-tests.sh)
# It never removes a package: when installing would remove one (a desktop's sound stack, say),
# it stops and names it. With nothing missing it does not run apt at all.
# Kamailio: the demo and the tests run their own Kamailio as a user process. When this script
# installs the package, the system service it comes with is kept from running and left disabled.
#
# For tests only: TELVORO_DEPS_DPKG_DIR names a dpkg folder (holding a "status" file) that
# stands in for this machine's package state; TELVORO_DEPS_SIMULATE=1 lets apt only show what
# it would do (apt-get -s; needs no root, installs nothing, touches no service).
set -euo pipefail

# Every package, by the job that needs it. The tests' sound server is one of two: PipeWire's
# pulse server where the desktop has it (PulseAudio would replace the desktop's audio), else
# PulseAudio.
declare -A needs=(
    [run]="build-essential cmake ninja-build pkg-config
        qt6-base-dev qt6-base-dev-tools qt6-svg-dev libqt6svg6 qt6-qpa-plugins libgl-dev
        libsodium-dev libsqlite3-dev liblinphone-dev libxcb1-dev
        fonts-roboto-unhinted fonts-dejavu-core xvfb xauth
        kamailio kamailio-extra-modules baresip-core sox libsox-fmt-all iproute2"
    [test]="clang-format clang libclang-rt-14-dev sip-tester pulseaudio-utils trayer python3
        dbus-daemon dbus-bin gnome-keyring libsecret-tools xdotool xdg-utils
        lintian desktop-file-utils weston xwayland qt6-wayland openbox
        kamailio-tls-modules tcpdump openssl libxcb-res0-dev"
    [sound:pipewire]="pipewire-pulse wireplumber"
    [sound:pulseaudio]="pulseaudio"
)

self=$(cd "$(dirname "$0")" && pwd)/$(basename "$0")
say() { echo "install-deps: $*" >&2; }

case "${1:-}" in
--run) jobs=(run) ;;
--test) jobs=(run test) ;;
*)
    say "usage: $0 --run | --test"
    exit 2
    ;;
esac
job=$1

dpkg_dir=${TELVORO_DEPS_DPKG_DIR:-}
simulate=${TELVORO_DEPS_SIMULATE:-}
dpkg_opts=()
apt_opts=()
if [ -n "$dpkg_dir" ]; then
    dpkg_opts=(--admindir="$dpkg_dir")
    apt_opts=(-o "Dir::State::status=$dpkg_dir/status")
fi

# The installed packages among those named, one a line.
installed() {
    dpkg-query "${dpkg_opts[@]}" -W -f='${db:Status-Abbrev} ${Package}\n' "$@" 2>/dev/null |
        awk '$1 == "ii" { print $2 }' || true
}

wanted=()
for j in "${jobs[@]}"; do
    read -r -d '' -a list <<<"${needs[$j]}" || true
    wanted+=("${list[@]}")
done
if [ "$job" = --test ]; then
    if [ -n "$(installed pipewire-pulse)" ]; then sound=pipewire; else sound=pulseaudio; fi
    read -r -d '' -a list <<<"${needs[sound:$sound]}" || true
    wanted+=("${list[@]}")
fi

have=" $(installed "${wanted[@]}" | tr '\n' ' ') "
missing=()
for p in "${wanted[@]}"; do
    [[ $have == *" $p "* ]] || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

# Root, or sudo; without either, say what to run as root.
sudo=()
if [ -z "$simulate" ] && [ "$(id -u)" -ne 0 ]; then
    if command -v sudo >/dev/null; then
        sudo=(sudo)
    else
        command=$(printf '%q ' "$self" "$job")
        command=${command% }
        say "these packages are missing: ${missing[*]}"
        say "installing them needs root, and there is no sudo. Run this as root (su asks for"
        say "root's password), then start again:"
        echo "  su -c '${command//\'/\'\\\'\'}'" >&2
        exit 1
    fi
fi
as_root() { "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive "$@"; }

if [ -z "$simulate" ]; then as_root apt-get update -qq; fi

# What apt would remove for these packages (one name a line), from a dry run that may remove.
removals() {
    local plan
    plan=$(apt-get -s install --no-install-recommends "${apt_opts[@]}" "$@" 2>&1) || {
        say "apt cannot install ${*}:"
        echo "$plan" >&2
        exit 1
    }
    awk '$1 == "Remv" { print $2 }' <<<"$plan"
}
removed=$(removals "${missing[@]}")
if [ -n "$removed" ]; then
    for p in "${missing[@]}"; do
        culprit=$(removals "$p")
        [ -z "$culprit" ] || say "installing $p would remove: ${culprit//$'\n'/ }"
    done
    say "nothing was installed or removed: this script never removes a package. Would be" \
        "removed: ${removed//$'\n'/ }."
    exit 1
fi

if [ -n "$simulate" ]; then
    apt-get -s install --no-remove --no-install-recommends "${apt_opts[@]}" "${missing[@]}"
    exit 0
fi

# The pid of the Kamailio system service (init script or systemd unit), if one runs.
kamailio_service() {
    local pid
    read -r pid 2>/dev/null </run/kamailio/kamailio.pid || return 0
    [[ $pid =~ ^[0-9]+$ ]] && [ "$(readlink "/proc/$pid/exe" 2>/dev/null)" = /usr/sbin/kamailio ] &&
        echo "$pid"
    return 0
}

# Leaves Kamailio's system service stopped and disabled; runs after the install, also when it
# failed half-way.
settle_kamailio() {
    if [ -n "$systemd" ]; then
        as_root systemctl unmask --runtime --quiet kamailio.service || true
        as_root systemctl disable --now --quiet kamailio.service 2>/dev/null || true
    else
        # Debian's init script starts it only when /etc/default/kamailio says RUN_KAMAILIO=yes
        # (kept from an earlier installation). Stop only a daemon this install started, by its
        # pid when invoke-rc.d is refused (a policy-rc.d) or did not stop it.
        local pid
        pid=$(kamailio_service)
        if [ -n "$pid" ] && [ "$pid" != "$service_before" ]; then
            as_root invoke-rc.d kamailio stop >/dev/null 2>&1 || true
            for signal in TERM KILL; do
                for _ in {1..50}; do
                    [ -d "/proc/$pid" ] || break 2
                    sleep 0.1
                done
                as_root kill -"$signal" "$pid" 2>/dev/null || true
            done
        fi
        as_root update-rc.d kamailio disable >/dev/null 2>&1 || true
    fi
    say "Kamailio's system service is disabled and not running; the demo and the tests start" \
        "their own Kamailio."
}

systemd=""
[ -d /run/systemd/system ] && systemd=yes
service_before=""
if [[ " ${missing[*]} " == *" kamailio "* ]]; then
    if [ -n "$systemd" ]; then
        # Masked until unmasked after the install (or the next boot): the package's
        # maintainer scripts cannot start it meanwhile.
        as_root systemctl mask --runtime --quiet kamailio.service
    else
        service_before=$(kamailio_service)
    fi
    trap settle_kamailio EXIT
fi

as_root apt-get install -y -q --no-remove --no-install-recommends "${apt_opts[@]}" "${missing[@]}"
