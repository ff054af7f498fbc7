#!/usr/bin/env bash
# Installs the dependencies, builds the tool, the simulator and the tests, and runs the whole suite
# with a PostgreSQL server of its own for the history tests (stopped at the end).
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

# A throw-away PostgreSQL server for the history tests: a cluster in a temporary folder, owned by
# an unprivileged user (the server refuses to run as root), listening on a free local port, with
# a password the tests give in PGPASSWORD as a station would. Stopped when this script ends.
pg_dir=""
stop_postgres() {
    if [ -n "$pg_dir" ] && [ -f "$pg_dir/data/postmaster.pid" ]; then
        as_pg_user "$pg_bin/pg_ctl" -D "$pg_dir/data" -m immediate -w stop >/dev/null 2>&1 || true
    fi
    if [ -n "$pg_dir" ]; then
        rm -rf "$pg_dir"
    fi
}
as_pg_user() {
    if [ "$(id -u)" -eq 0 ]; then
        runuser -u "$pg_user" -- "$@"
    else
        "$@"
    fi
}
free_port() {
    local port
    for _ in $(seq 1 50); do
        port=$((20000 + RANDOM % 20000))
        if ! (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then
            echo "$port"
            return 0
        fi
    done
    return 1
}
start_postgres() {
    pg_bin="$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -n 1)"
    if [ -z "$pg_bin" ] || [ ! -x "$pg_bin/initdb" ]; then
        echo "No PostgreSQL server installed: the history tests run against SQLite only."
        return 0
    fi
    pg_user="postgres"
    if ! id "$pg_user" >/dev/null 2>&1; then
        pg_user="nobody"
    fi
    pg_dir="$(mktemp -d /tmp/talmur-pg.XXXXXX)"
    local password
    password="test-$RANDOM$RANDOM"
    echo "$password" >"$pg_dir/password"
    if [ "$(id -u)" -eq 0 ]; then
        chown -R "$pg_user" "$pg_dir"
    fi
    as_pg_user "$pg_bin/initdb" -D "$pg_dir/data" -U talmur --pwfile="$pg_dir/password" \
        -A scram-sha-256 -E UTF8 --no-locale --no-sync >"$pg_dir/initdb.log" 2>&1 ||
        { cat "$pg_dir/initdb.log"; return 1; }
    local port
    for _ in 1 2 3; do
        port="$(free_port)"
        # Durability is not what the tests are about; the server may lose everything on a crash.
        if as_pg_user "$pg_bin/pg_ctl" -D "$pg_dir/data" -l "$pg_dir/server.log" -w -t 30 \
            -o "-p $port -k $pg_dir -c listen_addresses=127.0.0.1 -c fsync=off \
                -c synchronous_commit=off -c full_page_writes=off -c max_connections=200" \
            start >/dev/null; then
            export TALMUR_TEST_POSTGRES="postgresql://talmur@127.0.0.1:$port/postgres"
            export PGPASSWORD="$password"
            echo "History tests use the PostgreSQL server at $TALMUR_TEST_POSTGRES"
            return 0
        fi
    done
    cat "$pg_dir/server.log"
    return 1
}
trap stop_postgres EXIT
start_postgres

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
