#!/usr/bin/env bash
# Installs what is missing and builds the program and the two stand-ins into build/. Then, when a
# real scoring server announces itself on this network and there is a display, starts the
# program for real; otherwise shows it at work against the stand-ins (scripts/demo.sh).
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
cmake -S . -B build -G Ninja >/dev/null
cmake --build build -j "$(nproc)" --target kestov-internet kestov-scoring-standin kestov-site-standin

# A scoring server repeats its announcement every few seconds on UDP port 5433.
if [ -n "${DISPLAY:-}" ] && timeout 4 nc -u -l -W 1 5433 2>/dev/null | grep -q ','; then
    echo "A scoring server announces itself on this network: starting KESTOV Internet."
    exec build/app/kestov-internet
fi
exec bash scripts/demo.sh
