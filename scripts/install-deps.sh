#!/usr/bin/env bash
# Installs everything the build, the tests and the benchmark need, from Debian packages.
# Idempotent: quiet when every package is already present.
set -euo pipefail

packages=(
    build-essential cmake ninja-build pkg-config file
    qtbase5-dev qtbase5-dev-tools libqt5serialport5-dev libqt5sql5-sqlite libqt5sql5-psql
    libssl-dev libqt5charts5-dev postgresql
    clang libclang-rt-dev lld
    xvfb xauth fonts-dejavu-core fonts-liberation
    python3-serial g++-mingw-w64-x86-64-posix jq
)

missing=()
for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$p")
    fi
done

if [ ${#missing[@]} -eq 0 ]; then
    exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then
    SUDO="sudo"
fi

echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
