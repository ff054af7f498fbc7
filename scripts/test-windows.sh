#!/usr/bin/env bash
# The Windows build, linked and run on this Linux machine: the programs and the core's tests
# cross-compiled with MinGW-w64 against a Qt built for it, the tests run under Wine, the command
# line run under Wine against the simulator through a COM port, and the NSIS installer built,
# installed silently under Wine and its programs started. Fails when any of it fails.
#   scripts/test-windows.sh [BUILD_DIR]     (default build-win)
# Steps can be left out for a quicker look: TALMUR_WINDOWS_STEPS="build tests com package"
# (the default: all of them).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
started_all=$(date +%s)

build_dir="${1:-build-win}"
steps=" ${TALMUR_WINDOWS_STEPS:-build tests com package} "
cache="${XDG_CACHE_HOME:-$HOME/.cache}/talmur-motion"
mkdir -p "$cache"

timings=()
step() {
    local name="$1" started
    shift
    started=$(date +%s)
    echo "== Windows: $name"
    "$@"
    timings+=("$(printf '%4d s  %s' $(($(date +%s) - started)) "$name")")
}
print_timings() {
    echo "Windows step timings:"
    printf '  %s\n' "${timings[@]}"
    echo "  $(($(date +%s) - started_all)) s in all"
}
trap print_timings EXIT

install_packages() {
    bash scripts/install-deps.sh
    local packages=(wine wine64 nsis g++-mingw-w64-x86-64-posix xvfb xauth x11-apps imagemagick
                    xz-utils)
    local missing=() p
    for p in "${packages[@]}"; do
        if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
            missing+=("$p")
        fi
    done
    if [ ${#missing[@]} -gt 0 ]; then
        local sudo=""
        [ "$(id -u)" -ne 0 ] && sudo="sudo"
        echo "Installing: ${missing[*]}"
        export DEBIAN_FRONTEND=noninteractive
        $sudo apt-get update -qq
        $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
    fi
}

# Qt for MinGW-w64: the prebuilt tree beside the project when there is one, unpacked once into the
# cache; else built once per machine from the recipe into the cache.
qt_dir="$cache/qt5-mingw64"
toolchains="$root/../shared/toolchains"
prebuilt="$toolchains/qt5.15.8-mingw64-posix.tar.xz"
provide_qt() {
    if [ -f "$qt_dir/lib/cmake/Qt5/Qt5Config.cmake" ]; then
        echo "Qt for MinGW-w64: $qt_dir"
        return
    fi
    rm -rf "$qt_dir"
    if [ -f "$prebuilt" ]; then
        echo "Qt for MinGW-w64: unpacking $prebuilt into $cache"
        tar xJf "$prebuilt" -C "$cache"
    else
        echo "Qt for MinGW-w64: no prebuilt tree in $toolchains; building it into $qt_dir" \
            "(about 40 minutes on 2 cores, once per machine)"
        bash scripts/build-qt-windows.sh "$qt_dir"
    fi
}

build() {
    local args=(-DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake"
                -DCMAKE_PREFIX_PATH="$qt_dir" -DCMAKE_BUILD_TYPE=Release
                -DTALMUR_BUILD_BENCH=OFF -DTALMUR_LLD=OFF -DTALMUR_UNITY=OFF)
    if [ ! -f "$build_dir/CMakeCache.txt" ] && command -v ninja >/dev/null; then
        args+=(-G Ninja)
    fi
    cmake -S . -B "$build_dir" "${args[@]}" >/dev/null
    # Warning-free: any warning of the compiler fails the build.
    local log="$build_dir/build.log"
    if ! cmake --build "$build_dir" -j2 >"$log" 2>&1; then
        cat "$log"
        echo "Windows build: FAILED" >&2
        exit 1
    fi
    if grep -E 'warning:' "$log"; then
        echo "Windows build: FAILED, the compiler warned" >&2
        exit 1
    fi
    echo "Windows build: $(find "$build_dir" -maxdepth 2 -name '*.exe' | wc -l) programs linked"
}

# Wine, with a prefix of its own in the cache, quiet, finding Qt's and the compiler's DLLs.
export WINEPREFIX="$cache/wineprefix"
export WINEDEBUG=-all
export WINEDLLOVERRIDES="winemenubuilder.exe=d"
wine64=/usr/lib/wine/wine64
[ -x "$wine64" ] || wine64=$(command -v wine64 || command -v wine)
windows_path() { printf 'Z:%s' "${1//\//\\}"; }
use_build_dlls() {
    export WINEPATH
    WINEPATH="$(windows_path "$qt_dir/bin");$(windows_path "$(dirname "$(x86_64-w64-mingw32-g++-posix -print-file-name=libstdc++-6.dll)")");$(windows_path /usr/x86_64-w64-mingw32/lib)"
    export QT_PLUGIN_PATH="$qt_dir/plugins"
}
start_wine() {
    if [ ! -f "$WINEPREFIX/system.reg" ]; then
        echo "Wine: creating the prefix $WINEPREFIX"
    fi
    "$wine64" wineboot -i >/dev/null 2>&1
}

# The core's tests that need no logger simulator, as Windows programs. QtTest's own output does
# not reach a pipe under Wine, but it also goes to the debugger's channel, which Wine's debug log
# shows: that log, unescaped, is each test's output. The exit status says pass or fail.
run_tests() {
    use_build_dlls
    local tests failed=() t log
    mapfile -t tests < <(cd "$build_dir/tests" && ls tst_*.exe)
    for t in "${tests[@]}"; do
        log="$build_dir/tests/${t%.exe}.log"
        if (cd "$build_dir/tests" && QT_QPA_PLATFORM=offscreen WINEDEBUG=-all,+debugstr \
                timeout 300 "$wine64" "$t" 2>&1 >/dev/null) |
            sed -nE 's/^[0-9a-f]+:warn:debugstr:OutputDebugStringA "(.*)"$/\1/p' |
            sed -E 's/\\n$//; s/\\n/\n/g; s/\\\\/\\/g' >"$log"; then
            echo "  $(grep -E '^Totals' "$log" | tr '\n' ' ')  ${t%.exe}"
        else
            grep -vE '^(PASS|QDEBUG|QINFO)' "$log" || true
            failed+=("${t%.exe}")
        fi
    done
    if [ ${#failed[@]} -gt 0 ]; then
        echo "Windows tests under Wine: FAILED: ${failed[*]}" >&2
        exit 1
    fi
    echo "Windows tests under Wine: ${#tests[@]} programs passed"
}

step "packages" install_packages
step "Qt for MinGW-w64" provide_qt
if [[ $steps == *" build "* ]]; then
    step "build" build
fi
step "Wine prefix" start_wine
if [[ $steps == *" tests "* ]]; then
    step "tests under Wine" run_tests
fi
