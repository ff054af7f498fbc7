#!/usr/bin/env bash
# The Windows compile gate. Compiles every source of the core, the window and the command line for
# 64-bit Windows with the MinGW-w64 cross compiler, syntax only, against Qt's headers, with the
# compile definitions and include folders of the real build, and fails on any error or warning.
# The simulator, the tests and the benchmarks are Linux programs and are left out.
#
# What it proves: every source, the Windows files among them, is valid C++17 for the Windows API
# and C library of MinGW-w64 and for Qt's API as its headers declare it when the compiler says
# _WIN32 (Q_OS_WIN, Q_CC_MINGW and Q_PROCESSOR_X86_64 follow from the compiler's own macros); and
# no source outside a platform file includes a POSIX header, which this compiler would accept but
# another Windows compiler would not. What it cannot prove: the headers are Linux Qt's, so its
# configuration (qconfig.h) is a Linux build's and Windows-only declarations of Qt's plugins are
# absent; nothing is linked, so a missing system library or Qt DLL goes unnoticed; and nothing
# runs. scripts/test-windows.sh links the programs against a Qt built for Windows and runs them
# under Wine; only a Windows PC shows the rest.
#   scripts/check-windows.sh [BUILD_DIR]     (default build-windows)
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh

compiler=x86_64-w64-mingw32-g++-posix
build_dir="${1:-build-windows}"
targets='talmur_core|talmur_gui|talmur_cli|talmur-motion|talmur-motion-cli'
log="$build_dir/check-windows.log"

# A tree configured with the Windows files, so that CMake itself says what a Windows build compiles
# and with which definitions. Nothing is built in it: only the meta-object code is generated, by
# the step the build runs before each target (called directly, because through the build it would
# first compile the libraries the target links with), and it is compiled with the rest. Not a
# unity build, so that every file is compiled on its own.
cmake_args=(-DTALMUR_PLATFORM=win -DTALMUR_UNITY=OFF -DTALMUR_BUILD_TESTS=OFF
            -DTALMUR_BUILD_BENCH=OFF -DCMAKE_BUILD_TYPE=Release)
if [ ! -f "$build_dir/CMakeCache.txt" ] && command -v ninja >/dev/null; then
    cmake_args+=(-G Ninja)
fi
cmake -S . -B "$build_dir" "${cmake_args[@]}" >/dev/null
for target in ${targets//|/ }; do
    (cd "$build_dir" &&
        cmake -E cmake_autogen "CMakeFiles/${target}_autogen.dir/AutogenInfo.json" Release >/dev/null)
done

# Headers that only POSIX systems have. They belong in the files named *_posix.cpp.
posix_headers='unistd|poll|pthread|fcntl|termios|dirent|dlfcn|pwd|grp|syslog|sys/[a-z_]+'
leaks=$(grep -nE "^[[:space:]]*#[[:space:]]*include[[:space:]]*<($posix_headers)\.h>" \
    --include='*.cpp' --include='*.h' -r app cli config download history link logger report \
    session ui | grep -v '_posix\.cpp:' || true)
if [ -n "$leaks" ]; then
    echo "$leaks"
    echo "Windows compile gate: FAILED, a POSIX header outside a platform file (*_posix.cpp)" >&2
    exit 1
fi

# One line per source: the file, then the flags of its compile command that matter to the
# compiler's front end. The Linux build's include folders stay, except Qt's Linux mkspec, whose
# place the Windows one takes; the sanitizers, position-independent code, debug information and
# the output are the Linux build's business.
jobs_file="$build_dir/check-windows.jobs"
jq -r --arg targets " -o CMakeFiles/($targets)\\.dir/" \
    '.[] | select(.command | test($targets)) | .file + "\t" + .command' \
    "$build_dir/compile_commands.json" | grep -vE '/qrc_[^/]*\.cpp'$'\t' >"$jobs_file" || true
sources=$(wc -l <"$jobs_file")
if [ "$sources" -eq 0 ]; then
    echo "Windows compile gate: FAILED, no sources found in $build_dir/compile_commands.json" >&2
    exit 1
fi

compile_one() {
    local file="$1" command="$2"
    local -a words flags=()
    eval "words=($command)"
    local i
    for ((i = 1; i < ${#words[@]}; i++)); do
        case "${words[$i]}" in
            -o | -c) i=$((i + 1)) ;;
            -isystem | -I)
                flags+=("${words[$i]}" "${words[$((i + 1))]/mkspecs\/linux-g++/mkspecs/win32-g++}")
                i=$((i + 1)) ;;
            -D* | -I* | -std=* | -W*) flags+=("${words[$i]/mkspecs\/linux-g++/mkspecs/win32-g++}") ;;
            *) ;;
        esac
    done
    # What Qt's Windows kits define for every program; the code must not depend on either, and
    # with them a call that only exists in the 8-bit or only in the wide form shows.
    local output
    if ! output=$("$COMPILER" -fsyntax-only -Werror -DUNICODE -D_UNICODE "${flags[@]}" "$file" 2>&1)
    then
        printf '== %s\n%s\n' "$file" "$output"
        return 1
    fi
}
export -f compile_one
export COMPILER="$compiler"

failed=0
# Two at a time: the gate shares the machine with the rest of CI.
if ! tr '\n' '\0' <"$jobs_file" |
    xargs -0 -P 2 -I{} bash -c 'IFS=$'"'"'\t'"'"' read -r file command <<<"$1"; compile_one "$file" "$command"' _ {} \
        >"$log" 2>&1; then
    failed=1
fi
if [ "$failed" -ne 0 ]; then
    cat "$log"
    errors=$(grep -c '^== ' "$log" || true)
    echo "Windows compile gate: FAILED, $errors of $sources sources do not compile for Windows" >&2
    exit 1
fi
echo "Windows compile gate: $sources of $sources sources compile for Windows" \
    "($($compiler -dumpversion), MinGW-w64, syntax only)"
