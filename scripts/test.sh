#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: the normal build, then the whole suite
# again under AddressSanitizer and UndefinedBehaviorSanitizer, then each fuzzer for a bounded time.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
jobs=$(nproc)
fuzz_seconds=${KESTOV_FUZZ_SECONDS:-60}

echo "== build"
cmake -S . -B build -G Ninja -DKESTOV_WERROR=ON >/dev/null
cmake --build build -j "$jobs"

echo "== tests"
scripts/with-session.sh ctest --test-dir build --output-on-failure -j "$jobs"

# Built after the normal tests, not beside them: on a two-core machine a build alongside starves
# the tests' windows and stand-ins of the time their waits allow for.
echo "== sanitizer build"
CC=clang CXX=clang++ cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug \
    -DKESTOV_SANITIZE=ON -DKESTOV_FUZZ=ON >/dev/null
cmake --build build-asan -j "$jobs"

echo "== tests under sanitizers"
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:strict_string_checks=1"
export LSAN_OPTIONS="suppressions=$PWD/tests/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
scripts/with-session.sh ctest --test-dir build-asan --output-on-failure -j "$jobs" -LE nosan

echo "== fuzzers (${fuzz_seconds} s each)"
fuzzers=0
for fuzzer in build-asan/tests/fuzz/fuzz_*; do
    [ -f "$fuzzer" ] && [ -x "$fuzzer" ] || continue
    corpus=$(mktemp -d)
    echo "-- $(basename "$fuzzer")"
    "$fuzzer" -max_total_time="$fuzz_seconds" -print_final_stats=1 "$corpus" 2>&1 | tail -n 4
    rm -rf "$corpus"
    fuzzers=$((fuzzers + 1))
done
# A crash or a mismatch has stopped the script above.
echo "fuzzers: $fuzzers passed, 0 failed"
