#!/usr/bin/env bash
# Runs a command inside a private D-Bus session with a fresh HOME, XDG_RUNTIME_DIR and settings
# folder, and an unlocked gnome-keyring as its Secret Service. Nothing of the user's own session,
# settings or passwords is reached, and no unlock prompt can block.
#
#   scripts/with-session.sh COMMAND [ARGS...]
#
# KESTOV_CONFIG_HOME names a settings folder to use instead of a fresh one. Inside such a session
# already (KESTOV_IN_SESSION=1) the command runs as it is, in that session.
set -euo pipefail

if [ "${KESTOV_IN_SESSION:-}" = 1 ]; then
    exec "$@"
fi

root=$(mktemp -d "${TMPDIR:-/tmp}/kestov-session.XXXXXX")
mkdir -p "$root/home" "$root/runtime" "$root/config" "$root/data"
chmod 700 "$root/runtime"
cleanup() { rm -rf "$root"; }
trap cleanup EXIT

export HOME="$root/home"
export XDG_RUNTIME_DIR="$root/runtime"
export XDG_CONFIG_HOME="${KESTOV_CONFIG_HOME:-$root/config}"
export XDG_DATA_HOME="$root/data"
export KESTOV_IN_SESSION=1
unset GNOME_KEYRING_CONTROL SSH_AUTH_SOCK

dbus-run-session -- bash -c '
    set -e
    # The password creates and unlocks the login collection, which becomes the default.
    printf "%s" "${KESTOV_KEYRING_PASSWORD:-kestov-test}" \
        | gnome-keyring-daemon --foreground --unlock --components=secrets >/dev/null &
    keyring=$!
    trap "kill $keyring 2>/dev/null || true" EXIT
    timeout 20 gdbus wait --session org.freedesktop.secrets
    set +e
    "$@"
' bash "$@"
