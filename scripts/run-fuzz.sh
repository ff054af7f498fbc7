#!/bin/sh
# Builds the fuzz targets with clang and runs each for its share of a bounded time: the record
# decoder and every reader of a file the tool reads back (receipts, profiles and plans, history
# rows as history-import reads them, the history's spool, data file headers).
# Usage: scripts/run-fuzz.sh [seconds]   (default 60, shared among the targets). Exits non-zero
# when a fuzzer finds a crash; the input that did it is left in build-fuzz/ (crash-...).
set -eu

seconds="${1:-60}"
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$root/build-fuzz"
corpus="$root/tests/fuzz/corpus"

# Each target, the longest input worth trying on it; its seeds are in corpus/<name>.
targets="records:1024 receipt:4096 profile:2048 history_import:4096 spool:8192 data_file_header:1024"
count=$(echo "$targets" | wc -w)
share=$((seconds / count))
if [ "$share" -lt 1 ]; then
    share=1
fi
# Whatever does not divide evenly goes to the record decoder, the oldest and widest target.
first=$((seconds - share * (count - 1)))
if [ "$first" -lt 1 ]; then
    first=1
fi

bash "$root/scripts/install-deps.sh"

CC=clang CXX=clang++ cmake -S "$root" -B "$build" \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DTALMUR_FUZZ=ON \
    -DTALMUR_UNITY=ON \
    -DTALMUR_BUILD_BENCH=OFF \
    -DTALMUR_BUILD_TESTS=OFF >/dev/null
names=""
for target in $targets; do
    names="$names fuzz_${target%%:*}"
done
# shellcheck disable=SC2086
cmake --build "$build" --target $names -j2

# New inputs go to a scratch folder so that the checked-in seeds stay the few real files.
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT INT TERM

cd "$build"
failed=""
time_for=$first
for target in $targets; do
    name="${target%%:*}"
    mkdir -p "$work/$name"
    echo "== fuzz_$name: $time_for s"
    if ! ASAN_OPTIONS="detect_leaks=0:abort_on_error=1" \
        UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1" \
        "$build/tests/fuzz/fuzz_$name" \
        -max_total_time="$time_for" \
        -max_len="${target#*:}" \
        -print_final_stats=1 \
        -artifact_prefix="$build/$name-" \
        "$work/$name" "$corpus/$name"; then
        failed="$failed fuzz_$name"
    fi
    time_for=$share
done

if [ -n "$failed" ]; then
    echo "Findings in:$failed (the inputs are in $build)" >&2
    exit 1
fi
