#!/usr/bin/env bash
# Installs the dependencies, builds the tool, the simulator and the tests, and runs the whole suite.
#   scripts/test.sh                      plain build in build/
#   scripts/test.sh --sanitize LIST      e.g. address,undefined or thread, in build-<LIST>/
#   scripts/test.sh --sanitize thread -R REGEX   only the tests matching REGEX
set -euo pipefail
cd "$(dirname "$0")/.."

sanitize=""
ctest_args=()
while [ $# -gt 0 ]; do
    case "$1" in
        --sanitize) sanitize="$2"; shift 2 ;;
        *) ctest_args+=("$1"); shift ;;
    esac
done

bash scripts/install-deps.sh

build_dir="build"
cmake_args=(-DCMAKE_BUILD_TYPE=Debug)
if [ -n "$sanitize" ]; then
    build_dir="build-${sanitize//,/-}"
    cmake_args=(-DCMAKE_BUILD_TYPE=RelWithDebInfo "-DTALMUR_SANITIZE=$sanitize")
    if [ "$sanitize" = "thread" ]; then
        # gcc's TSan runtime trips over Qt's uninstrumented atomics far less with clang.
        cmake_args+=(-DCMAKE_CXX_COMPILER=clang++ -DCMAKE_C_COMPILER=clang)
    fi
fi

cmake -S . -B "$build_dir" "${cmake_args[@]}" >/dev/null
cmake --build "$build_dir" -j"$(nproc)"

export ASAN_OPTIONS="detect_leaks=0:abort_on_error=1:halt_on_error=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$PWD/tests/tsan.supp"
cd "$build_dir"
started=$(date +%s.%N)
status=0
ctest --output-on-failure -j"$(nproc)" "${ctest_args[@]}" || status=$?
awk -v s="$started" -v e="$(date +%s.%N)" -v d="$build_dir" \
    'BEGIN { printf "Test suite wall time (%s): %.1f s\n", d, e - s }'
exit "$status"
