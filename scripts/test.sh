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

# The sanitizer build runs beside the tests, at a lower priority: most of the tests' time is spent
# waiting for the program's own time limits.
echo "== sanitizer build (in the background)"
CC=clang CXX=clang++ cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug \
    -DKESTOV_SANITIZE=ON -DKESTOV_FUZZ=ON >/dev/null
nice -n 10 cmake --build build-asan -j "$jobs" >build-asan/build.log 2>&1 &
asan_build=$!

echo "== tests"
if ! scripts/with-session.sh ctest --test-dir build --output-on-failure -j "$jobs"; then
    kill "$asan_build" 2>/dev/null || true
    exit 1
fi

echo "== sanitizer build"
if ! wait "$asan_build"; then
    tail -n 50 build-asan/build.log
    exit 1
fi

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
