#!/usr/bin/env bash
# Stands in for apt-get, invoke-rc.d and update-rc.d (called through symlinks of those names)
# while tools/install-deps.sh runs under test. Every call is written to $FAKE_ADMIN_LOG.
# apt-get dry runs (-s) go to the real apt-get; "apt-get install" does what installing
# Kamailio does on a machine without systemd whose /etc/default/kamailio enables it: the
# package's init script starts the daemon, which writes /run/kamailio/kamailio.pid. The
# daemon listens on 127.0.0.1:$FAKE_KAMAILIO_PORT. invoke-rc.d does nothing, as Debian's
# init script does for "stop" when the service is not enabled in /etc/default/kamailio.
set -euo pipefail
name=$(basename "$0")
echo "$name $*" >>"$FAKE_ADMIN_LOG"
case "$name" in
apt-get)
    for arg in "$@"; do
        [ "$arg" = -s ] && exec /usr/bin/apt-get "$@"
    done
    for arg in "$@"; do
        [ "$arg" = install ] || continue
        cfg=$(dirname "$FAKE_ADMIN_LOG")/service-kamailio.cfg
        printf '%s\n' '#!KAMAILIO' 'children=1' 'log_stderror=no' \
            "listen=udp:127.0.0.1:$FAKE_KAMAILIO_PORT" \
            'mpath="/usr/lib/x86_64-linux-gnu/kamailio/modules/"' 'loadmodule "sl.so"' \
            'request_route { sl_send_reply("404", "Not here"); }' >"$cfg"
        mkdir -p /run/kamailio
        /usr/sbin/kamailio -f "$cfg" -P /run/kamailio/kamailio.pid -m 16 -M 4 </dev/null \
            >/dev/null 2>&1
        echo "kamailio daemon $(cat /run/kamailio/kamailio.pid)" >>"$FAKE_ADMIN_LOG"
    done
    ;;
esac
exit 0
