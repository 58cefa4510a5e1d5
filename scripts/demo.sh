#!/usr/bin/env bash
# Shows the program at work against the two stand-ins on this computer: a scoring server that
# announces itself and streams documents, and a results web site that answers OK. Everything runs
# in a private session (fresh HOME, settings folder and secret store), so none of your own settings
# or passwords is read or changed.
#
# With a display ($DISPLAY set) the window opens there and the demo lasts until you close it.
# Without one it runs on a private X server, presses "Connecter" itself, lets documents flow for
# a while and saves a screenshot to build/demo-screenshot.png.
#
#   scripts/demo.sh            (KESTOV_BUILD_DIR chooses another build folder than build/)
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "$root" && realpath -m "${KESTOV_BUILD_DIR:-build}")
program="$build/app/kestov-internet"
scoring_standin="$build/tools/scoring-standin/kestov-scoring-standin"
site_standin="$build/tools/site-standin/kestov-site-standin"
flow_seconds=15

for binary in "$program" "$scoring_standin" "$site_standin"; do
    if [ ! -x "$binary" ]; then
        echo "demo: $binary is missing; build first (bash scripts/run.sh does both)" >&2
        exit 1
    fi
done

if [ "${KESTOV_IN_SESSION:-}" != 1 ]; then
    # The private session has a HOME of its own, where the display's cookie would not be found.
    if [ -n "${DISPLAY:-}" ] && [ -z "${XAUTHORITY:-}" ] && [ -f "$HOME/.Xauthority" ]; then
        export XAUTHORITY="$HOME/.Xauthority"
    fi
    exec "$root/scripts/with-session.sh" bash "$0" "$@"
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/kestov-demo.XXXXXX")
pids=()
cleanup() {
    local status=$?
    trap - EXIT INT TERM
    # Latest first: the program, then the stand-ins, then the X server.
    for ((i = ${#pids[@]} - 1; i >= 0; i--)); do
        kill "${pids[i]}" 2>/dev/null || true
    done
    for pid in "${pids[@]}"; do
        wait "$pid" 2>/dev/null || true
    done
    rm -rf "$work"
    exit "$status"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

fail() {
    echo "demo: $*" >&2
    exit 1
}

# Waits up to $2 tenths of a second for the command $1 to succeed.
wait_for() {
    local tries=$2
    while ! eval "$1"; do
        tries=$((tries - 1))
        [ "$tries" -gt 0 ] || return 1
        sleep 0.1
    done
}

# The stand-ins pick a free port and print "PORT n" once they listen.
port_of() {
    sed -n 's/^PORT \([0-9]*\)$/\1/p' "$1" | head -n 1
}

"$site_standin" --account demo:demo --record "$work/site.jsonl" \
    >"$work/site.out" 2>"$work/site.err" &
pids+=($!)
wait_for '[ -n "$(port_of "$work/site.out")" ]' 100 \
    || fail "the stand-in site did not start: $(cat "$work/site.err")"
site_port=$(port_of "$work/site.out")

# The private settings folder of the session: the stand-in site, the demo account, an event.
# Qt reads this file as Latin-1 with \x escapes for the rest, as it writes it itself.
mkdir -p "$XDG_CONFIG_HOME/KESTOV"
cat >"$XDG_CONFIG_HOME/KESTOV/KESTOV Internet.conf" <<EOF
[General]
address=http://127.0.0.1:$site_port
username=demo
password=demo
eventname=D\xe9monstration KESTOV
EOF

# The program listens for announcements on UDP port 5433, or on 5434 while another program holds
# 5433: the stand-in announces itself to whichever the program took.
start_scoring_standin() {
    if ! wait_for 'grep -q "UDP listener started" "$work/program.out"' 100; then
        grep -q "Cannot init udp socket on port 5434" "$work/program.out" \
            && fail "other programs hold both announcement ports, UDP 5433 and 5434: end them first"
        fail "the program does not listen for announcements: $(tail -n 5 "$work/program.out")"
    fi
    local announce_port=5433
    if grep -q "Cannot init udp socket on port 5433" "$work/program.out"; then
        announce_port=5434
    fi
    "$scoring_standin" --announce-port "$announce_port" --rate 4 \
        >"$work/scoring.out" 2>"$work/scoring.err" &
    pids+=($!)
    wait_for '[ -n "$(port_of "$work/scoring.out")" ]' 100 \
        || fail "the stand-in scoring server did not start: $(cat "$work/scoring.err")"
    scoring_port=$(port_of "$work/scoring.out")
    what_happens="the program connects to the stand-in scoring server at 127.0.0.1:$scoring_port \
and posts every ranking, position and match document to the stand-in site at \
http://127.0.0.1:$site_port; the activity log shows each post and the site's answer \
\"Réponse du site web KESTOV: OK\""
}

if [ -n "${DISPLAY:-}" ]; then
    # The log lines show here as well.
    : >"$work/program.out"
    "$program" > >(tee "$work/program.out") 2>&1 &
    program_pid=$!
    pids+=("$program_pid")
    start_scoring_standin
    echo "demo: press \"Connecter\": $what_happens. \"  Afficher  \" and \"   Effacer   \"" \
        "publish and withdraw the event. Close the window to end the demo."
    status=0
    wait "$program_pid" || status=$?
    echo "demo: the program ended with exit code $status"
    exit "$status"
fi

for tool in Xvfb xdotool import; do
    command -v "$tool" >/dev/null || fail "$tool is missing (bash scripts/install-deps.sh installs it)"
done
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.err" &
pids+=($!)
wait_for '[ -s "$work/display" ]' 100 || fail "Xvfb did not start: $(cat "$work/xvfb.err")"
DISPLAY=":$(tr -dc 0-9 <"$work/display")"
export DISPLAY

QT_QPA_PLATFORM=xcb "$program" >"$work/program.out" 2>"$work/program.err" &
pids+=($!)
window=""
find_window() {
    window=$(xdotool search --name '^KESTOV Cloud 1\.5$' 2>/dev/null | head -n 1)
    [ -n "$window" ]
}
wait_for find_window 200 || fail "the window did not open: $(tail -n 5 "$work/program.err")"
start_scoring_standin
wait_for 'grep -q "KESTOV server address" "$work/program.out"' 100 \
    || fail "the program did not hear the stand-in's announcement"

# No window manager runs here: give the window the keyboard focus, click into the activity log
# at the bottom, then go back through the focus chain to "Connecter" and press it.
eval "$(xdotool getwindowgeometry --shell "$window")"
xdotool windowfocus --sync "$window"
xdotool mousemove --window "$window" $((WIDTH / 2)) $((HEIGHT - 30)) click 1
xdotool key --delay 60 shift+Tab shift+Tab shift+Tab shift+Tab shift+Tab shift+Tab space
echo "demo: pressed \"Connecter\": $what_happens."
wait_for 'grep -q "Connected to server" "$work/program.out"' 150 \
    || fail "the program did not connect: $(tail -n 5 "$work/program.out")"

echo "demo: letting documents flow for $flow_seconds s..."
sleep "$flow_seconds"
screenshot="$build/demo-screenshot.png"
import -window "$window" "$screenshot"
posts=$(grep -c '"path":"/update' "$work/site.jsonl" || true)
echo "demo: the stand-in site received $posts documents; the window is pictured in $screenshot"
