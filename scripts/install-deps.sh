#!/usr/bin/env bash
# Installs the Debian packages that the build, the tests and the demo need, only when missing.
set -euo pipefail

packages=(
    build-essential cmake ninja-build pkg-config
    qtbase5-dev qtbase5-dev-tools libqt5svg5
    libsecret-1-dev libxcb1-dev gnome-keyring dbus dbus-x11 libsecret-tools libglib2.0-bin
    xvfb xauth x11-utils x11-apps xdotool xclip imagemagick fonts-dejavu-core netcat-openbsd
    clang libclang-rt-14-dev
    libcpp-httplib-dev
    iproute2 nftables
    tzdata
)

missing=()
for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$p")
    fi
done

if [ ${#missing[@]} -eq 0 ]; then
    exit 0
fi

sudo=""
if [ "$(id -u)" -ne 0 ]; then
    sudo="sudo"
fi
echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -q
$sudo apt-get install -y -q --no-install-recommends "${missing[@]}"
