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
finish() {
    [ -n "${work:-}" ] && cleanup_com
    [ -n "${wineserver:-}" ] && stop_wine
    print_timings
}
trap finish EXIT

install_packages() {
    bash scripts/install-deps.sh
    local packages=(wine wine64 nsis g++-mingw-w64-x86-64-posix xvfb xauth x11-utils imagemagick jq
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
    # Explorer, the task bar and the window's title bar take the icon group IDI_ICON1 (its name
    # is stored in UTF-16 in the program's resources, after its length: a tab for nine letters).
    local program
    for program in talmur-motion talmur-motion-cli; do
        if ! strings -el "$build_dir/$program.exe" | grep -qE '^[[:space:]]*IDI_ICON1$'; then
            echo "Windows build: FAILED, $program.exe has no icon (is ImageMagick installed?)" >&2
            exit 1
        fi
    done
}

# Wine, with a prefix of its own in the cache, quiet, finding Qt's and the compiler's DLLs.
export WINEPREFIX="$cache/wineprefix"
export WINEDEBUG=-all
export WINEDLLOVERRIDES="winemenubuilder.exe=d"
wine64=/usr/lib/wine/wine64
[ -x "$wine64" ] || wine64=$(command -v wine64 || command -v wine)
wineserver=/usr/lib/wine/wineserver
[ -x "$wineserver" ] || wineserver=$(command -v wineserver)
windows_path() { printf 'Z:%s' "${1//\//\\}"; }
use_build_dlls() {
    export WINEPATH
    WINEPATH="$(windows_path "$qt_dir/bin");$(windows_path "$(dirname "$(x86_64-w64-mingw32-g++-posix -print-file-name=libstdc++-6.dll)")");$(windows_path /usr/x86_64-w64-mingw32/lib)"
    export QT_PLUGIN_PATH="$qt_dir/plugins"
}
# One quiet server for the whole run. Started by whichever program came first, it would write to
# that program's standard error, and it dumps its state there when a COM port's pseudo-terminal
# hangs up under it (it becomes the terminal's controlling process).
start_wine() {
    if [ ! -f "$WINEPREFIX/system.reg" ]; then
        # The server needs the prefix's folder; the first program makes it.
        echo "Wine: creating the prefix $WINEPREFIX"
        "$wine64" wineboot -i >/dev/null 2>&1
    fi
    stop_wine
    "$wineserver" -p </dev/null >/dev/null 2>&1
    "$wine64" wineboot -i >/dev/null 2>&1
}
stop_wine() {
    "$wineserver" -k 2>/dev/null || true
    "$wineserver" -w 2>/dev/null || true
}

# The core's tests that need no logger simulator, as Windows programs. QtTest's own output does
# not reach a pipe under Wine, but it also goes to the debugger's channel, which Wine's debug log
# shows: that log, unescaped, is each test's output. The exit status says pass or fail.
run_tests() {
    use_build_dlls
    local tests failed=() t log
    # The tests the build declares, not every program a reused folder still holds.
    mapfile -t tests < <(cd "$build_dir" && ctest -N | awk '/Test +#[0-9]+:/ {print $3 ".exe"}')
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

# The Windows command line against the simulator, through a COM port: Wine maps COM5 to the
# simulator's pseudo-terminal through a link in the prefix's dosdevices. The simulator and the
# Linux command line it is compared with are the Linux build's (build/, as scripts/test.sh makes it).
linux_build=build
work=""
sim_pid=""
cleanup_com() {
    [ -n "$sim_pid" ] && kill "$sim_pid" 2>/dev/null || true
    rm -f "$WINEPREFIX/dosdevices/com5"
    [ -n "$work" ] && rm -rf "$work"
}
linux_programs() {
    if [ ! -f "$linux_build/CMakeCache.txt" ]; then
        local args=(-DCMAKE_BUILD_TYPE=Debug -DTALMUR_UNITY=ON)
        command -v ninja >/dev/null && args+=(-G Ninja)
        cmake -S . -B "$linux_build" "${args[@]}" >/dev/null
    fi
    cmake --build "$linux_build" -j2 --target talmur-motion-sim talmur-motion-cli >/dev/null
}
# Starts the simulator with the given options and points COM5 at it.
start_sim() {
    [ -n "$sim_pid" ] && kill "$sim_pid" 2>/dev/null && wait "$sim_pid" 2>/dev/null || true
    : >"$work/sim.out"
    "$linux_build/talmur-motion-sim" "$@" >"$work/sim.out" 2>/dev/null &
    sim_pid=$!
    local i
    for i in $(seq 1 100); do
        [ -s "$work/sim.out" ] && break
        sleep 0.1
    done
    sim_device=$(head -n 1 "$work/sim.out")
    [ -n "$sim_device" ] || { echo "The logger simulator did not start" >&2; exit 1; }
    ln -sfn "$sim_device" "$WINEPREFIX/dosdevices/com5"
}
win_cli() {
    "$wine64" "$build_dir/talmur-motion-cli.exe" -p COM5 --history off "$@"
}
fail_com() {
    echo "Windows command line on COM5: FAILED, $*" >&2
    exit 1
}
# Waits until the command line's progress (its standard error in $1) has passed block $2. Plain
# progress is a line every few percent at most every two seconds, so the block named is seldom $2.
wait_for_block() {
    local i
    for i in $(seq 1 300); do
        grep -oE ' [0-9]+/[0-9]+ blocks' "$1" 2>/dev/null | awk -F'[ /]' -v n="$2" '$2 >= n {f = 1} END {exit !f}' &&
            return 0
        sleep 0.1
    done
    return 1
}
receipt_field() { jq -r ".$2" "$1.json"; }
# The Linux program checks the Windows program's receipt against its file.
receipt_is_true() {
    "$linux_build/talmur-motion-cli" verify "$1" >"$work/verify.txt" 2>&1 ||
        fail_com "the receipt of $1 does not match its file: $(cat "$work/verify.txt")"
}
# Kills the simulator (started with the options after $2) once the download reaches block 2.
# `strict`: only a lost port passes. `wine_limit`: a block that ran out of time passes too, said as
# unproven: Wine reports a pseudo-terminal's hang-up to a read in progress, but to nothing while
# no read is under way (its status query then answers as if no byte had come yet), where a real
# Windows port fails every call once its adapter is gone.
pulled_cable() {
    local name="$1" rule="$2" dir cli_pid status win_file
    shift 2
    dir="$work/cut-$rule"
    mkdir -p "$dir"
    # Room for a throttled block to arrive whole.
    export TALMUR_MOTION_READ_TIMEOUT_MS=2000
    start_sim "$@"
    win_cli download acc --out "$(windows_path "$dir")" >/dev/null 2>"$dir.err" &
    cli_pid=$!
    wait_for_block "$dir.err" 2 || fail_com "pulled cable $name: the download did not start"
    kill -KILL "$sim_pid"
    wait "$sim_pid" 2>/dev/null || true
    sim_pid=""
    status=0
    wait "$cli_pid" || status=$?
    win_file=$(ls "$dir/"*.bin)
    receipt_is_true "$win_file"
    local saved
    saved=$(receipt_field "$win_file" blocks_saved)
    if [ "$status" = 4 ] && [ "$(receipt_field "$win_file" outcome)" = port_lost ]; then
        echo "  pulled cable $name: exit 4, receipt port_lost after $saved blocks, true"
    elif [ "$rule" = wine_limit ] && [ "$status" = 1 ] &&
        [ "$(receipt_field "$win_file" outcome)" = crc_error ]; then
        echo "  pulled cable $name: exit 1, receipt crc_error after $saved blocks, true;" \
            "UNPROVEN under Wine: exit 4 (Wine tells no waiting port of the hang-up)"
    else
        fail_com "pulled cable $name: exit $status, $(tail -n 2 "$dir.err")"
    fi
}
run_com() {
    use_build_dlls
    linux_programs
    work=$(mktemp -d)
    # Quick time-outs for the cut line; the simulator's frame gap follows them.
    export TALMUR_MOTION_READ_TIMEOUT_MS=500
    local sim_args=(--written-acc 3 --written-mag 2 --written-light 3 --written-temp 3)
    local status

    start_sim "${sim_args[@]}"
    win_cli info --json >"$work/info.json" || fail_com "info --json exited with $?"
    [ "$(jq -r .logger_id "$work/info.json")" = 298 ] || fail_com "info --json: $(cat "$work/info.json")"
    echo "  info --json: logger $(jq -r .logger_id "$work/info.json"), firmware $(jq -r .firmware.version "$work/info.json")"

    # The same logger downloaded by both programs: the same bytes.
    mkdir -p "$work/win" "$work/linux"
    win_cli download all --out "$(windows_path "$work/win")" >"$work/win.txt" 2>"$work/win.err" ||
        fail_com "download all exited with $?: $(cat "$work/win.err")"
    start_sim "${sim_args[@]}"
    "$linux_build/talmur-motion-cli" -p "$sim_device" --history off download all --out "$work/linux" \
        >"$work/linux.txt" 2>/dev/null
    local sensor win_file linux_file
    for sensor in Acc MAG Light Temp; do
        win_file=$(ls "$work/win/"*"_${sensor}_Data_"*.bin)
        linux_file=$(ls "$work/linux/"*"_${sensor}_Data_"*.bin)
        cmp "$win_file" "$linux_file" || fail_com "download all: $sensor differs from the Linux program's"
        receipt_is_true "$win_file"
        # Each file is named on stdout as Windows writes paths.
        tr -d '\r' <"$work/win.txt" | grep -qxF "$(windows_path "$win_file")" ||
            fail_com "download all: stdout does not name $(windows_path "$win_file"): $(cat "$work/win.txt")"
    done
    echo "  download all: 4 files byte-identical to the Linux program's, receipts true, named with backslashes"

    # A damaged block ends the download; the same command with --continue fetches the rest.
    mkdir -p "$work/crc"
    start_sim "${sim_args[@]}" --bad-crc-block 2 --block-fault-sensor 1
    status=0
    win_cli download acc --out "$(windows_path "$work/crc")" >/dev/null 2>"$work/crc.err" || status=$?
    win_file=$(ls "$work/crc/"*.bin)
    [ "$status" = 1 ] && [ "$(receipt_field "$win_file" outcome)" = crc_error ] &&
        [ "$(receipt_field "$win_file" blocks_saved)" = 1 ] ||
        fail_com "bad CRC: exit $status, $(cat "$work/crc.err")"
    receipt_is_true "$win_file"
    start_sim "${sim_args[@]}"
    win_cli download acc --continue --out "$(windows_path "$work/crc")" >/dev/null 2>"$work/crc.err" ||
        fail_com "--continue after the bad CRC exited with $?: $(cat "$work/crc.err")"
    cmp "$win_file" "$(ls "$work/linux/"*_Acc_Data_*.bin)" ||
        fail_com "--continue after the bad CRC: the file differs from the Linux program's"
    echo "  bad CRC: exit 1, receipt vouches for 1 block; --continue completed it byte-identical"

    # Ctrl+C: Wine turns SIGINT into the console's Ctrl+C event.
    mkdir -p "$work/int"
    start_sim --written-acc 200 --delay 100
    # A program started in the background of a script ignores SIGINT unless told otherwise.
    env --default-signal=INT "$wine64" "$build_dir/talmur-motion-cli.exe" -p COM5 --history off \
        download acc --out "$(windows_path "$work/int")" >/dev/null 2>"$work/int.err" &
    local cli_pid=$!
    wait_for_block "$work/int.err" 2 || fail_com "Ctrl+C: the download did not start"
    kill -INT "$cli_pid"
    status=0
    wait "$cli_pid" || status=$?
    win_file=$(ls "$work/int/"*.bin)
    [ "$status" = 130 ] && [ "$(receipt_field "$win_file" outcome)" = cancelled ] ||
        fail_com "Ctrl+C: exit $status, $(tail -n 2 "$work/int.err")"
    receipt_is_true "$win_file"
    echo "  Ctrl+C: exit 130, receipt cancelled after $(receipt_field "$win_file" blocks_saved) blocks, true"

    # A pulled cable: the simulator killed in the middle of a download, once while a block's
    # bytes flow (a throttled link) and once while the tool waits for a reply (a slow logger).
    pulled_cable "while a block arrives" strict --written-acc 200 --bytes-per-second 20000
    pulled_cable "while a reply is awaited" wine_limit --written-acc 200 --delay 1000
    cleanup_com
    work=""
}

# The installer: built by CPack, installed silently under Wine into the prefix's Program Files,
# and its programs started from there with nothing of the build on their path: what they load
# must have come with them.
run_package() {
    unset WINEPATH QT_PLUGIN_PATH
    local log installer
    log="$(cd "$build_dir" && pwd)/cpack.log"
    if ! (cd "$build_dir" && cpack -G NSIS >"$log" 2>&1); then
        cat "$log" "$build_dir"/_CPack_Packages/*/NSIS/NSISOutput.log 2>/dev/null | tail -n 40
        echo "Windows installer: FAILED to build" >&2
        exit 1
    fi
    installer=$(ls "$build_dir"/talmur-motion-*-win64.exe)
    echo "  $(basename "$installer"): $(($(stat -c %s "$installer") / 1024 / 1024)) MiB"
    local installed="$WINEPREFIX/drive_c/Program Files/Talmur Motion"
    if [ -x "$installed/Uninstall.exe" ]; then
        "$wine64" "$installed/Uninstall.exe" /S >/dev/null 2>&1 || true
        for _ in $(seq 1 100); do [ -e "$installed/bin/talmur-motion.exe" ] || break; sleep 0.1; done
    fi
    "$wine64" "$installer" /S >/dev/null 2>&1 || { echo "Windows installer: /S failed" >&2; exit 1; }
    local bin="$installed/bin" menu
    [ -f "$bin/talmur-motion-cli.exe" ] || { echo "Windows installer: nothing installed" >&2; exit 1; }
    menu=$(find "$WINEPREFIX/drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs" -name '*.lnk' \
        -path '*Talmur Motion*' -printf '%f, ' | sed 's/, $//')
    echo "  installed in C:\\Program Files\\Talmur Motion; Start menu: $menu"
    [[ $menu == *"Talmur Motion.lnk"* && $menu == *"command line.lnk"* ]] ||
        { echo "Windows installer: Start-menu entries missing" >&2; exit 1; }
    local version ports
    version=$("$wine64" "$bin/talmur-motion-cli.exe" --version 2>/dev/null | tr -d '\r')
    [[ $version == "talmur-motion-cli "* ]] || { echo "installed --version: '$version'" >&2; exit 1; }
    ports=$("$wine64" "$bin/talmur-motion-cli.exe" ports 2>/dev/null | tr -d '\r' | tr '\n' ' ')
    [[ $ports == *'\\.\COM'* ]] || { echo "installed ports: '$ports'" >&2; exit 1; }
    echo "  installed talmur-motion-cli.exe: '$version'; ports: $ports"
    # Wine has none of Windows' fonts: the window's (MS Shell Dlg 2, which Windows draws in Tahoma
    # or Segoe UI) is drawn in Liberation Sans, of Arial's widths, smoothed as Windows smooths text;
    # Wine's own choice is a wide serif face that cuts the labels short.
    local fonts="$build_dir/wine-fonts.reg"
    {
        printf 'REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\Software\\Wine\\Fonts\\Replacements]\r\n'
        local face
        for face in "MS Shell Dlg 2" "MS Shell Dlg" Tahoma "Segoe UI"; do
            printf '"%s"="Liberation Sans"\r\n' "$face"
        done
        printf '\r\n[HKEY_CURRENT_USER\\Control Panel\\Desktop]\r\n"FontSmoothing"="2"\r\n'
        printf '"FontSmoothingType"=dword:00000002\r\n"FontSmoothingGamma"=dword:00000578\r\n'
    } >"$fonts"
    "$wine64" regedit /S "$(windows_path "$(cd "$(dirname "$fonts")" && pwd)/$(basename "$fonts")")" \
        >/dev/null 2>&1
    # The window, drawn by Qt's Windows platform and style in a virtual X server. The prefix's
    # desktop is bound to the display its first program found: it starts again inside this one.
    stop_wine
    xvfb-run -a -s "-screen 0 1024x900x24 -dpi 96" bash -c '
        "$1" "$2" >/dev/null 2>&1 &
        window_pid=$!
        window=""
        for _ in $(seq 1 300); do
            window=$(xwininfo -root -tree 2>/dev/null |
                grep -F "\"Talmur Motion\": (\"talmur-motion.exe\"" | awk "{print \$1; exit}")
            [ -n "$window" ] && break
            sleep 0.1
        done
        [ -n "$window" ] || { echo "The installed window did not appear" >&2; kill $window_pid; exit 1; }
        # Drawn once mapped; a moment for the first paint of every widget.
        sleep 2
        import -window "$window" "$3"
        kill $window_pid
        wait $window_pid 2>/dev/null || true
    ' _ "$wine64" "$bin/talmur-motion.exe" docs/screenshot-windows.png
    stop_wine
    echo "  installed talmur-motion.exe started: docs/screenshot-windows.png" \
        "($(identify -format '%wx%h' docs/screenshot-windows.png))"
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
if [[ $steps == *" com "* ]]; then
    step "COM port to the simulator" run_com
fi
if [[ $steps == *" package "* ]]; then
    step "installer" run_package
fi
