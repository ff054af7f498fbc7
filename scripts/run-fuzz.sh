#!/bin/sh
# Builds the record decoder's fuzz target with clang and runs it for a bounded time.
# Usage: scripts/run-fuzz.sh [seconds]   (default 60). Exits non-zero when the fuzzer finds a crash.
set -eu

seconds="${1:-60}"
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$root/build-fuzz"
corpus="$root/tests/fuzz/corpus"

bash "$root/scripts/install-deps.sh"

CC=clang CXX=clang++ cmake -S "$root" -B "$build" \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DTALMUR_FUZZ=ON \
    -DTALMUR_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" --target fuzz_records -j2

# New inputs go to a scratch folder so that the checked-in seeds stay the few real streams.
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT INT TERM

cd "$build"
ASAN_OPTIONS="detect_leaks=0:abort_on_error=1" \
    "$build/tests/fuzz/fuzz_records" \
    -max_total_time="$seconds" \
    -max_len=1024 \
    -print_final_stats=1 \
    -artifact_prefix="$build/" \
    "$work" "$corpus"
