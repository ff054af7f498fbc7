#!/usr/bin/env bash
# Installs the dependencies, builds the tool and the logger simulator, starts the simulator on a
# pseudo-terminal and starts the tool with that terminal in its port list (press R, then Connect).
# Extra arguments go to the simulator (see build/talmur-motion-sim --help).
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=Debug >/dev/null
cmake --build build -j"$(nproc)" --target talmur-motion talmur-motion-sim

sim_out="$(mktemp)"
build/talmur-motion-sim "$@" >"$sim_out" &
sim_pid=$!
trap 'kill "$sim_pid" 2>/dev/null || true; rm -f "$sim_out"' EXIT

for _ in $(seq 1 50); do
    [ -s "$sim_out" ] && break
    sleep 0.1
done
device="$(head -n 1 "$sim_out")"
if [ -z "$device" ]; then
    echo "The logger simulator did not start." >&2
    exit 1
fi
echo "Simulated logger on $device: press R, choose it in the Port list, then press Connect."

cp -f resources/logo180.gif build/ 2>/dev/null || true
if [ ! -d "$HOME/Documents" ]; then
    # The tool writes its files there but never creates the folder; a fresh demo machine lacks it.
    echo "Creating $HOME/Documents for the downloaded files."
    mkdir -p "$HOME/Documents"
fi
launcher=()
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    echo "No display found: running the window inside a virtual X server (xvfb-run)."
    launcher=(xvfb-run -a)
fi
cd build
TALMUR_MOTION_EXTRA_PORTS="$device" "${launcher[@]}" ./talmur-motion
