# The virtual X server and the clean-up both screenshot scripts share; sourced, never run.

# in_virtual_screen SCREEN "TOOL..." "$@": runs the calling script again inside xvfb-run on a
# virtual screen of SCREEN (e.g. 1024x900) once xvfb-run, xdotool, import and the given tools are
# there; returns at once when already inside.
in_virtual_screen() {
    local screen="$1" tools="$2"
    shift 2
    [ -n "${TALMUR_SCREENSHOT_INNER:-}" ] && return 0
    for tool in xvfb-run xdotool import $tools; do
        command -v "$tool" >/dev/null || { echo "$tool is missing" >&2; exit 1; }
    done
    exec env TALMUR_SCREENSHOT_INNER=1 xvfb-run -a -s "-screen 0 ${screen}x24 -dpi 96" "$0" "$@"
}

# A scratch folder in $work, inside the virtual screen; the simulator ($sim_pid) and the tool
# ($tool_pid) are stopped and the folder removed when the script ends.
start_work() {
    work="$(mktemp -d)"
    sim_pid=""
    tool_pid=""
    trap cleanup EXIT
}
cleanup() {
    [ -n "$tool_pid" ] && kill "$tool_pid" 2>/dev/null || true
    [ -n "$sim_pid" ] && kill "$sim_pid" 2>/dev/null || true
    rm -rf "$work"
}

# wait_for_window PATTERN WHAT: the id of the first window whose name matches, or the script ends
# saying WHAT did not appear.
wait_for_window() {
    local found=""
    for _ in $(seq 1 100); do
        found="$(xdotool search --name "$1" 2>/dev/null | head -n 1 || true)"
        [ -n "$found" ] && break
        sleep 0.1
    done
    [ -n "$found" ] || { echo "$2 did not appear." >&2; exit 1; }
    echo "$found"
}
