#!/usr/bin/env bash
# The whole relay on loopback against its floor, with and without --quickack on the site:
#   scoring stand-in -> SocketAdapter + MainWindow (offscreen) -> site stand-in
#   the same bodies straight through QNetworkAccessManager -> site stand-in
#
#   bench/relay/run.sh [BUILD_DIR]     (default: build-relay beside this script's tree)
# Runs itself inside scripts/with-session.sh; results go to $BUILD_DIR/bench-relay/results.txt.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
source_dir=$(cd "$here/../.." && pwd)
build=$(cd "${1:-$source_dir/build-relay}" && pwd)
if [ "${KESTOV_IN_SESSION:-}" != 1 ]; then
    exec "$source_dir/scripts/with-session.sh" "$0" "$build"
fi

out="$build/bench-relay"
rm -rf "$out"
mkdir -p "$out"
export QT_QPA_PLATFORM=offscreen LANG=C.UTF-8 LC_ALL=C.UTF-8
site_tool="$build/tools/site-standin/kestov-site-standin"
scoring_tool="$build/tools/scoring-standin/kestov-scoring-standin"
bench="$build/bench/relay/bench_relay"
pids=()
cleanup() { for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done; }
trap cleanup EXIT

# start NAME COMMAND...: runs it in the background and sets $port to the port it names.
start() {
    local name=$1
    shift
    "$@" >"$out/$name.out" 2>"$out/$name.err" &
    pids+=($!)
    for _ in $(seq 1 100); do
        if grep -q '^PORT ' "$out/$name.out" 2>/dev/null; then
            port=$(sed -n 's/^PORT //p' "$out/$name.out" | head -n 1)
            return 0
        fi
        sleep 0.1
    done
    echo "$name names no port" >&2
    return 1
}

stop() { kill "${pids[-1]}" 2>/dev/null || true; wait "${pids[-1]}" 2>/dev/null || true; unset 'pids[-1]'; }

# relay_run TAG COUNT SIZE RATE SAMPLE_SECONDS SITE_OPTIONS...: the real window and link between the
# two stand-ins; one result line "relay TAG ...".
relay_run() {
    local tag=$1 count=$2 size=$3 rate=$4 sample=$5
    shift 5
    start "site-relay-$tag" "$site_tool" --record "$out/site-relay-$tag.jsonl" "$@"
    site_port=$port
    start "scoring-$tag" "$scoring_tool" --announce-port 0 --sequence --size "$size" \
        --count "$count" --rate "$rate" --seed 7 --log "$out/scoring-$tag.jsonl" --log-times
    scoring_port=$port
    XDG_CONFIG_HOME="$out/config-$tag" "$bench" --mode relay --label "relay $tag" \
        --site "http://127.0.0.1:$site_port" --site-record "$out/site-relay-$tag.jsonl" \
        --scoring-port "$scoring_port" --scoring-log "$out/scoring-$tag.jsonl" \
        --count "$count" --sample-seconds "$sample" --result "$out/results.txt" \
        >"$out/relay-$tag.log" 2>"$out/relay-$tag.err" \
        || echo "relay $tag did not finish cleanly (see $out/relay-$tag.err)" >&2
    stop # scoring
    stop # site
}

# floor_run TAG SITE_OPTIONS...: the bodies of relay_run TAG posted straight through the manager.
floor_run() {
    local tag=$1
    shift
    start "site-floor-$tag" "$site_tool" --record "$out/site-floor-$tag.jsonl" "$@"
    site_port=$port
    "$bench" --mode floor --label "floor $tag" --site "http://127.0.0.1:$site_port" \
        --site-record "$out/site-floor-$tag.jsonl" --scoring-log "$out/scoring-$tag.jsonl" \
        --result "$out/results.txt" 2>"$out/floor-$tag.err" \
        || echo "floor $tag did not finish cleanly" >&2
    stop # site
}

# Which groups run: all by default, or those named in KESTOV_BENCH_CASES (speed paced burst stall).
cases=${KESTOV_BENCH_CASES:-speed paced burst stall}
wants() { [[ " $cases " == *" $1 "* ]]; }

if wants speed; then
    for ack in plain quickack; do
        ack_option=()
        [ "$ack" = quickack ] && ack_option=(--quickack)
        for run in "10000 2000" "1000 20000"; do
            read -r count size <<<"$run"
            relay_run "$ack-$size" "$count" "$size" 1000000 0 "${ack_option[@]}"
            floor_run "$ack-$size" "${ack_option[@]}"
        done
    done
fi
# 20 documents a second: every post has the GUI thread's whole turn to itself.
if wants paced; then
    for size in 2000 20000; do
        relay_run "paced20-$size" 300 "$size" 20 0
    done
fi
# As fast as the scoring stand-in can: nothing may be lost; the site reads a body for 5 s at most.
if wants burst; then
    relay_run "burst-2000" 65000 2000 1000000 10 --quickack
fi
# The site holds every request for three minutes while documents keep coming at 50 a second.
if wants stall; then
    relay_run "stall-20000" 10000 20000 50 10 --stall-ms 180000 --stall-at-start
    grep -h '^sample' "$out/relay-stall-20000.err" | tee "$out/stall-samples.txt"
fi

# Relay against floor, per run: throughput ratio (limit 0.9) and median excess (limit 1 ms); the
# runs without a floor give their own figures.
awk '
    { label = $1 " " $2; for (i = 3; i <= NF; ++i) { split($i, kv, "="); v[label, kv[1]] = kv[2] } tags[$2] = 1 }
    END {
        for (t in tags) {
            if (!(("floor " t, "per_s") in v)) {
                printf "%s: relay %s/s lost %s duplicated %s dropped %s drain %s s peak RSS %s MB (idle %s MB) GUI %s ms/doc\n",
                    t, v["relay " t, "per_s"], v["relay " t, "lost"], v["relay " t, "duplicated"],
                    v["relay " t, "dropped"], v["relay " t, "drain_s"], v["relay " t, "peak_rss_mb"],
                    v["relay " t, "idle_rss_mb"], v["relay " t, "gui_ms_per_doc"]
                continue
            }
            r = v["relay " t, "per_s"]; f = v["floor " t, "per_s"]
            rm = v["relay " t, "median_ms"]; fm = v["floor " t, "median_ms"]
            printf "%s: relay %.1f/s floor %.1f/s ratio %.3f (>= 0.9 %s); median relay %.3f ms floor %.3f ms excess %.3f ms (<= 1 %s); p99 relay %s floor %s; lost/dup relay %s/%s floor %s/%s; GUI %s ms/doc\n",
                t, r, f, (f > 0 ? r / f : 0), (f > 0 && r / f >= 0.9 ? "met" : "MISSED"),
                rm, fm, rm - fm, (rm - fm <= 1 ? "met" : "MISSED"),
                v["relay " t, "p99_ms"], v["floor " t, "p99_ms"],
                v["relay " t, "lost"], v["relay " t, "duplicated"], v["floor " t, "lost"], v["floor " t, "duplicated"],
                v["relay " t, "gui_ms_per_doc"]
        }
    }' "$out/results.txt" | sort | tee "$out/summary.txt"
