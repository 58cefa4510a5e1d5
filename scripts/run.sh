#!/usr/bin/env bash
# Installs what is missing, builds the program and the two stand-ins into build/, then shows the
# program at work against them (scripts/demo.sh).
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
cmake -S . -B build -G Ninja >/dev/null
cmake --build build -j "$(nproc)" --target kestov-internet kestov-scoring-standin kestov-site-standin
exec bash scripts/demo.sh
