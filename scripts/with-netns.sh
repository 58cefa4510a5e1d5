#!/usr/bin/env bash
# Runs a command inside a private network namespace of its own, where the veth pair kestov0 and
# kestov1 carries the documentation addresses 192.0.2.1 and 192.0.2.2: peers there are not on the
# loopback, so the toolkit treats them as hosts of the network, yet no packet leaves the namespace,
# and firewall rules set there touch nothing else.
#
#   scripts/with-netns.sh COMMAND [ARGS...]
#
# KESTOV_NETNS is 1 inside such a namespace. Where the machine refuses one, the command runs all
# the same with KESTOV_NETNS saying why, so that the tests that need it can say so and skip.
set -euo pipefail

if [ "${KESTOV_NETNS:-}" = 1 ]; then
    exec "$@"
fi

if [ "$(id -u)" -eq 0 ]; then
    unshare=(unshare --net)
else
    unshare=(unshare --user --map-root-user --net)
fi

setup='
    ip link set lo up &&
    ip link add kestov0 type veth peer name kestov1 &&
    ip address add 192.0.2.1/24 dev kestov0 &&
    ip address add 192.0.2.2/24 dev kestov1 &&
    ip link set kestov0 up &&
    ip link set kestov1 up'

if ! command -v ip >/dev/null; then
    KESTOV_NETNS="no test network: the ip command (iproute2) is missing" exec "$@"
fi
if ! refused=$("${unshare[@]}" true 2>&1); then
    KESTOV_NETNS="no network namespace: ${refused}" exec "$@"
fi
exec "${unshare[@]}" bash -c '
    if failed=$( { '"$setup"'; } 2>&1); then
        export KESTOV_NETNS=1
    else
        export KESTOV_NETNS="no test network in the namespace: $failed"
    fi
    exec "$@"
' bash "$@"
