#!/usr/bin/env bash
# What failure panels left open do to the documents behind them, against the site stand-in:
#   a: three documents, the last two queued as the answer to the first comes back, panels 3 s;
#   b: 300 documents 2 ms apart, panels 4 s;
#   c: 20 bursts of 15 documents, a site that refuses the password, panels never closed.
#
#   bench/panels/run.sh [[NAME=]BUILD_DIR ...]   (default: build-panels beside this script's tree)
# Each build in turn runs every case KESTOV_PANEL_RUNS times (3); KESTOV_BENCH_CASES picks the
# cases (a b c); KESTOV_BENCH_OPTIONS adds options to every run (e.g. --quiet-ms 3000). Runs
# itself inside scripts/with-session.sh; the result lines go to BUILD_DIR/bench-panels/results.txt
# and, all together, to stdout.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
source_dir=$(cd "$here/../.." && pwd)
if [ "${KESTOV_IN_SESSION:-}" != 1 ]; then
    exec "$source_dir/scripts/with-session.sh" "$0" "$@"
fi
[ $# -gt 0 ] || set -- "$source_dir/build-panels"

export QT_QPA_PLATFORM=offscreen LANG=C.UTF-8 LC_ALL=C.UTF-8
runs=${KESTOV_PANEL_RUNS:-3}
cases=${KESTOV_BENCH_CASES:-a b c}
site_pid=
cleanup() { [ -z "$site_pid" ] || kill "$site_pid" 2>/dev/null || true; }
trap cleanup EXIT

# start_site OUT_DIR TAG OPTIONS...: starts the site stand-in and sets $site_port.
start_site() {
    local out=$1 tag=$2
    shift 2
    "$site_tool" --record "$out/site-$tag.jsonl" "$@" >"$out/site-$tag.out" 2>"$out/site-$tag.err" &
    site_pid=$!
    for _ in $(seq 1 100); do
        if grep -q '^PORT ' "$out/site-$tag.out" 2>/dev/null; then
            site_port=$(sed -n 's/^PORT //p' "$out/site-$tag.out" | head -n 1)
            return 0
        fi
        sleep 0.1
    done
    echo "the site names no port" >&2
    return 1
}

stop_site() {
    kill "$site_pid" 2>/dev/null || true
    wait "$site_pid" 2>/dev/null || true
    site_pid=
}

summary=()
for pair in "$@"; do
    name=${pair%%=*}
    [ "$name" != "$pair" ] || name=$pair
    build=$(cd "${pair#*=}" && pwd)
    out="$build/bench-panels"
    rm -rf "$out"
    mkdir -p "$out"
    site_tool="$build/tools/site-standin/kestov-site-standin"
    bench="$build/bench/panels/bench_panels"
    for case_name in $cases; do
        case $case_name in
        a | b) site_options=(--status 401 --delay-ms 300) ;;
        # The window's password is "demo": the site refuses it at once.
        c) site_options=(--account demo:other) ;;
        *) echo "no case $case_name" >&2; exit 2 ;;
        esac
        for run in $(seq 1 "$runs"); do
            tag="$case_name-run$run"
            start_site "$out" "$tag" "${site_options[@]}"
            # The bench bounds itself; the timeout only guards against a hung window.
            XDG_CONFIG_HOME="$out/config-$tag" timeout 120 "$bench" --case "$case_name" \
                --label "$case_name run$run" --site "http://127.0.0.1:$site_port" \
                --record "$out/site-$tag.jsonl" --result "$out/results.txt" \
                ${KESTOV_BENCH_OPTIONS:-} \
                >"$out/bench-$tag.log" 2>"$out/bench-$tag.err" \
                || echo "$name $tag did not finish cleanly (see $out/bench-$tag.err)" >&2
            stop_site
        done
    done
    while IFS= read -r line; do
        summary+=("$name $line")
    done <"$out/results.txt"
done
printf '%s\n' "${summary[@]}"
