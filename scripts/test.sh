#!/usr/bin/env bash
# Installs the dependencies, builds the tool, the simulator and the tests, and runs the whole suite.
#   scripts/test.sh                      plain build in build/
#   scripts/test.sh --sanitize LIST      e.g. address,undefined or thread, in build-<LIST>/
#   scripts/test.sh --sanitize thread -R REGEX   only the tests matching REGEX
#   scripts/test.sh --build-only ...     builds what the same command would run, runs nothing
set -euo pipefail
cd "$(dirname "$0")/.."

sanitize=""
build_only=0
ctest_args=()
while [ $# -gt 0 ]; do
    case "$1" in
        --sanitize) sanitize="$2"; shift 2 ;;
        --build-only) build_only=1; shift ;;
        *) ctest_args+=("$1"); shift ;;
    esac
done

bash scripts/install-deps.sh

build_dir="build"
cmake_args=(-DCMAKE_BUILD_TYPE=Debug -DTALMUR_UNITY=ON)
if [ -n "$sanitize" ]; then
    build_dir="build-${sanitize//,/-}"
    # -O1 keeps the instrumented tests fast enough; line tables are all a report's stack needs,
    # and much cheaper to build than full debug information.
    cmake_args=(-DCMAKE_BUILD_TYPE=RelWithDebInfo "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O1 -g1 -DNDEBUG"
                "-DTALMUR_SANITIZE=$sanitize" -DTALMUR_BUILD_BENCH=OFF -DTALMUR_UNITY=ON)
    if [ "$sanitize" = "thread" ]; then
        # gcc's TSan runtime trips over Qt's uninstrumented atomics far less with clang.
        cmake_args+=(-DCMAKE_CXX_COMPILER=clang++ -DCMAKE_C_COMPILER=clang)
    fi
fi

# Ninja starts far fewer processes than make for the same build; a folder already configured keeps
# the generator it was made with.
if [ ! -f "$build_dir/CMakeCache.txt" ] && command -v ninja >/dev/null; then
    cmake_args+=(-G Ninja)
fi
cmake -S . -B "$build_dir" "${cmake_args[@]}" >/dev/null
# With -R, only the tests that will run are built (each test's program is named as the test).
targets=()
for ((i = 0; i < ${#ctest_args[@]}; i++)); do
    if [ "${ctest_args[$i]}" = "-R" ]; then
        mapfile -t targets < <(cd "$build_dir" && ctest -N -R "${ctest_args[$((i + 1))]}" |
            awk '/Test +#[0-9]+:/ {print $3}')
    fi
done
if [ ${#targets[@]} -gt 0 ]; then
    cmake --build "$build_dir" -j"$(nproc)" --target "${targets[@]}"
else
    cmake --build "$build_dir" -j"$(nproc)"
fi
if [ "$build_only" = 1 ]; then
    exit 0
fi

export ASAN_OPTIONS="detect_leaks=0:abort_on_error=1:halt_on_error=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$PWD/tests/tsan.supp"
cd "$build_dir"
started=$(date +%s.%N)
status=0
# Twice as many tests as processors: most of a test's time is spent waiting on the simulated
# logger's answers and timeouts, not computing.
ctest --output-on-failure -j"$((2 * $(nproc)))" "${ctest_args[@]}" || status=$?
awk -v s="$started" -v e="$(date +%s.%N)" -v d="$build_dir" \
    'BEGIN { printf "Test suite wall time (%s): %.1f s\n", d, e - s }'
exit "$status"
