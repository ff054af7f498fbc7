#!/usr/bin/env bash
# Refreshes docs/fleet.png: the Fleet window over a history of a few simulated loggers. The
# history is made by the command line against the logger simulator, one visit per logger and
# week over six weeks: faketime moves this computer's clock to each visit's date, and the
# simulator's clock is started where that logger's own drift has taken it since it was set. Then
# the window is started on that history in a virtual X server, Fleet... clicked, a logger selected,
# and the window photographed with ImageMagick's import.
# Needs a build in build/ (with talmur-motion-sim) and the packages xvfb, xdotool, imagemagick
# and faketime.
#   bash scripts/screenshot-fleet.sh        # six weeks of five loggers: docs/fleet.png
#   bash scripts/screenshot-fleet.sh day    # one working day of two loggers: docs/fleet-day.png
set -euo pipefail
cd "$(dirname "$0")/.."
span="${1:-weeks}"
case "$span" in
weeks) picture=docs/fleet.png ;;
day) picture=docs/fleet-day.png ;;
*) echo "usage: $0 [weeks|day]" >&2; exit 2 ;;
esac

source scripts/screenshot-x.sh
in_virtual_screen 1280x900 faketime "$@"
start_work

history="$work/history.sqlite"
mkdir -p "$work/data" "$work/home/Documents"
logger_epoch=946684800
# Midnight 43 days ago: the last visits fall on yesterday, none in the future.
season_start=$(( $(date -u +%s) / 86400 * 86400 - 43 * 86400 ))

# Starts the simulator with the given options and waits for its device path; once more if it
# does not come (a loaded machine).
start_sim() {
    for _attempt in 1 2; do
        build/talmur-motion-sim "$@" >"$work/sim.out" 2>"$work/sim.err" &
        sim_pid=$!
        for _ in $(seq 1 300); do
            [ -s "$work/sim.out" ] && break
            kill -0 "$sim_pid" 2>/dev/null || break
            sleep 0.1
        done
        device="$(head -n 1 "$work/sim.out")"
        [ -n "$device" ] && return 0
        stop_sim
    done
    echo "The logger simulator did not start ($*):" >&2
    cat "$work/sim.err" >&2
    exit 1
}

stop_sim() {
    kill "$sim_pid" 2>/dev/null || true
    wait "$sim_pid" 2>/dev/null || true
    sim_pid=""
}

# One visit at a given second of this computer's clock:
# visit_at LOGGER UNIX_SECOND VOLTAGE_UNITS OFFSET_S ACC_BLOCKS COMMAND...
visit_at() {
    local logger="$1" at="$2" voltage="$3" offset="$4" acc="$5"
    shift 5
    start_sim --logger-id "$logger" --voltage "$voltage" --written-acc "$acc" \
        --written-mag "$(( acc / 2 ))" --written-light "$(( acc > 0 ? 3 : 0 ))" \
        --written-temp "$(( acc > 0 ? 2 : 0 ))" \
        --clock "$(( at + offset - logger_epoch ))"
    faketime -f "@$(date -u -d "@$at" '+%Y-%m-%d %H:%M:%S')" \
        build/talmur-motion-cli -p "$device" --history "$history" "$@" >/dev/null 2>&1 || true
    stop_sim
    echo "logger $logger, $(date -u -d "@$at" '+%Y-%m-%d %H:%M'): $*" >&2
}

# visit LOGGER DAY VOLTAGE_UNITS OFFSET_S ACC_BLOCKS COMMAND... Each visit of a day comes a few
# minutes after the one before.
visits=0
visit() {
    local logger="$1" day="$2"
    shift 2
    visits=$(( visits + 1 ))
    visit_at "$logger" $(( season_start + day * 86400 + logger % 7 * 3600 + visits * 120 )) "$@"
}

# A working day on a test bench, yesterday from 06:00 UTC: each logger read every two hours, its
# clock set at 06:00, its temperature data downloaded at noon, and one of them erased at 14:00
# and recording again from 16:00.
day_visits() {
    local day_start=$(( ($(date -u +%s) / 86400 - 1) * 86400 + 6 * 3600 ))
    local row logger ppm volts at hour offset acc
    for row in "298 400 186" "305 -250 184"; do
        read -r logger ppm volts <<<"$row"
        visit_at "$logger" "$day_start" "$volts" 12 0 info
        visit_at "$logger" $(( day_start + 60 )) "$volts" 12 0 set-time
        acc=0
        for hour in 2 4 6 8 10 12 14; do
            at=$(( day_start + hour * 3600 + logger % 7 * 300 ))
            offset=$(( ppm * hour * 3600 / 1000000 ))
            acc=$(( acc + 1500 * hour / 2 ))
            [ "$logger" = 298 ] && [ "$hour" -ge 10 ] && acc=$(( (hour - 10) * 1500 ))
            visit_at "$logger" "$at" "$(( volts - hour / 4 ))" "$offset" "$acc" info
            if [ "$hour" = 6 ]; then
                visit_at "$logger" $(( at + 120 )) "$(( volts - hour / 4 ))" "$offset" "$acc" \
                    download temp --out "$work/data"
            fi
            if [ "$hour" = 8 ] && [ "$logger" = 298 ]; then
                visit_at "$logger" $(( at + 240 )) "$(( volts - hour / 4 ))" "$offset" "$acc" \
                    erase all --yes --force --out "$work/data"
            fi
        done
    done
}

if [ "$span" = day ]; then
    day_visits
else
    # Logger, ppm of drift, voltage at the start (units of 20 mV) and its sag per week.
    for row in "298 4 186 1" "305 -9 184 3" "311 22 187 1" "412 0 183 2" "515 12 185 1"; do
        read -r logger ppm volts sag <<<"$row"
        visit "$logger" 0 "$volts" 35 0 info
        visit "$logger" 0 "$volts" 35 0 set-time
        for week in 1 2 3 4 5 6; do
            day=$(( week * 7 ))
            offset=$(( ppm * day * 86400 / 1000000 ))
            acc=$(( week * 6 ))
            visit "$logger" "$day" "$(( volts - sag * week ))" "$offset" "$acc" info
            if [ "$week" = 3 ] && [ "$logger" != 412 ]; then
                visit "$logger" "$day" "$(( volts - sag * week ))" "$offset" "$acc" \
                    download all --out "$work/data"
            fi
            if [ "$week" = 6 ] && [ "$logger" = 298 ]; then
                # Saved, erased and read again: ready for the next season.
                visit "$logger" "$day" "$(( volts - sag * week ))" "$offset" "$acc" \
                    download all --out "$work/data"
                visit "$logger" "$day" "$(( volts - sag * week ))" "$offset" "$acc" \
                    erase all --yes --out "$work/data"
                visit "$logger" "$day" "$(( volts - sag * week ))" "$offset" 0 info
            fi
        done
    done

fi

cp -f resources/logo180.gif "$work/"
(cd "$work" && HOME="$work/home" TALMUR_MOTION_HISTORY="$history" \
    "$OLDPWD/build/talmur-motion" >/dev/null 2>&1) &
tool_pid=$!

window="$(wait_for_window '^Talmur Motion$' 'The window')"
sleep 1

# Fleet... sits at the right end of the status bar, the window's last line.
eval "$(xdotool getwindowgeometry --shell "$window")"
xdotool mousemove --window "$window" $(( WIDTH - 45 )) $(( HEIGHT - 14 )) click 1
fleet="$(wait_for_window 'Fleet$' 'The Fleet window')"
xdotool windowmove "$fleet" 0 0
sleep 2
# The first logger's row: the plots below the table show its season.
xdotool mousemove --window "$fleet" 60 70 click 1
sleep 2
xdotool mousemove 1270 890
import -window "$fleet" "$picture"
echo "$picture refreshed"
