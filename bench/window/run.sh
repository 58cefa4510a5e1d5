#!/usr/bin/env bash
# Runs bench_window offscreen inside scripts/with-session.sh: the window reads the secret store,
# binds the announcement port and writes its settings, none of which may reach the user's own.
#
#   bench/window/run.sh [BUILD_DIR] [--rounds N]    (default: build beside this script's tree)
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
source_dir=$(cd "$here/../.." && pwd)
if [ "${KESTOV_IN_SESSION:-}" != 1 ]; then
    exec "$source_dir/scripts/with-session.sh" "$0" "$@"
fi
build=$source_dir/build
if [ $# -gt 0 ] && [ "${1#--}" = "$1" ]; then
    build=$1
    shift
fi

export QT_QPA_PLATFORM=offscreen LANG=C.UTF-8 LC_ALL=C.UTF-8
# The bench bounds its own waits; the timeout only guards against a hung window.
exec timeout 120 "$build/bench/window/bench_window" "$@"
