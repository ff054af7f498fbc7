#!/usr/bin/env bash
# Refreshes docs/screenshot.png: the real window in a virtual X server, connected to the logger
# simulator (R, then Connect, clicked with xdotool), photographed with ImageMagick's import.
# Needs a build in build/ (scripts/test.sh or scripts/demo.sh makes one) and the packages xvfb,
# xdotool and imagemagick.
#   bash scripts/screenshot.sh [SCREEN [PICTURE]]
# SCREEN (default 1024x900) is the virtual screen, e.g. 1280x752 for a laptop's 1280x800 less its
# taskbar, where the window has to fit; PICTURE (default docs/screenshot.png) where it goes.
set -euo pipefail
cd "$(dirname "$0")/.."
screen="${1:-1024x900}"
picture="${2:-docs/screenshot.png}"

source scripts/screenshot-x.sh
in_virtual_screen "$screen" "" "$@"
start_work

build/talmur-motion-sim >"$work/sim.out" 2>/dev/null &
sim_pid=$!
for _ in $(seq 1 50); do
    [ -s "$work/sim.out" ] && break
    sleep 0.1
done
device="$(head -n 1 "$work/sim.out")"
[ -n "$device" ] || { echo "The logger simulator did not start." >&2; exit 1; }

mkdir -p "$work/home/Documents"
cp -f resources/logo180.gif "$work/"
(cd "$work" && HOME="$work/home" TALMUR_MOTION_EXTRA_PORTS="$device" \
    "$OLDPWD/build/talmur-motion" >/dev/null 2>&1) &
tool_pid=$!

window="$(wait_for_window '^Talmur Motion$' 'The window')"
sleep 1

# The top strip: R at its right end, Connect at its left (the empty menu bar takes no room).
# The simulator comes last in the port list, after the machine's own ports.
xdotool mousemove --window "$window" 242 15 click 1
sleep 0.5
xdotool mousemove --window "$window" 170 15 click 1
sleep 0.5
xdotool key End Return
sleep 0.5
xdotool mousemove --window "$window" 50 15 click 1
sleep 2
xdotool mousemove "${screen%x*}" "${screen#*x}"
import -window "$window" "$picture"
echo "$picture refreshed from $device"
