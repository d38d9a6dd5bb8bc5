#!/usr/bin/env bash
# Installs every Debian package Telvoro needs to build, run and test.
# Idempotent: apt-get only runs when something is missing.
set -euo pipefail

packages=(
    # build
    build-essential cmake ninja-build pkg-config clang-format
    # fuzz test of the contacts-file readers: clang with libFuzzer and the sanitizers
    clang libclang-rt-14-dev
    qt6-base-dev qt6-base-dev-tools qt6-svg-dev libqt6svg6 qt6-qpa-plugins libgl-dev
    libsodium-dev libsqlite3-dev liblinphone-dev libxcb1-dev
    # run: fonts (Roboto stands in for the fonts the views are laid out for), a virtual
    # display for headless machines
    fonts-roboto-unhinted fonts-dejavu-core xvfb xauth
    # tests and demo provider: SIP server, remote party, audio checks
    kamailio kamailio-extra-modules baresip-core sox libsox-fmt-all sip-tester
    pulseaudio pulseaudio-utils trayer python3
    # tests: a private session bus with a headless Secret Service (no dbus-x11)
    dbus-daemon dbus-bin gnome-keyring libsecret-tools
    # demo provider: port check (ss); its end-to-end test drives the window with xdotool
    iproute2 xdotool
    # package checks: the .deb is built with CPack, checked with lintian and desktop-file-validate
    lintian desktop-file-utils
)

missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
