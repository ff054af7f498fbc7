#!/usr/bin/env bash
# Builds the Debian package with CPack and checks what it installs and what it depends on.
#   scripts/check-package.sh            Release build in build-package/, package there
#   scripts/check-package.sh BUILD_DIR  package a tree already built there (CI: the suite's own)
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh

if [ $# -gt 0 ]; then
    build_dir="$1"
else
    build_dir="build-package"
    cmake -S . -B "$build_dir" -DCMAKE_BUILD_TYPE=Release -DTALMUR_BUILD_TESTS=OFF \
        -DTALMUR_BUILD_BENCH=OFF >/dev/null
    cmake --build "$build_dir" -j"$(nproc)"
fi
(cd "$build_dir" && rm -f ./*.deb && cpack -G DEB >/dev/null)

deb="$(ls "$build_dir"/*.deb)"
echo "Package: $deb"

expected=(
    ./usr/bin/talmur-motion
    ./usr/share/applications/talmur-motion.desktop
    ./usr/share/pixmaps/talmur-motion.png
    ./usr/share/talmur-motion/logo180.gif
)
# The command-line tool goes in whenever the tree builds it.
if [ -x "$build_dir/talmur-motion-cli" ]; then
    expected+=(./usr/bin/talmur-motion-cli)
fi

files="$(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ {print $6}' | sort)"
wanted="$(printf '%s\n' "${expected[@]}" | sort)"
if [ "$files" != "$wanted" ]; then
    echo "The package's files differ from the expected list:" >&2
    diff <(echo "$wanted") <(echo "$files") >&2 || true
    exit 1
fi

depends="$(dpkg-deb -f "$deb" Depends)"
# libcrypto's package is libssl3, or libssl3t64 where time_t became 64-bit.
for needed in libqt5core5a libqt5gui5 libqt5widgets5 libqt5serialport5 libqt5charts5 \
    'libssl3(t64)?' fonts-liberation; do
    if ! grep -Eq "\b$needed\b" <<<"$depends"; then
        echo "The package does not depend on $needed: $depends" >&2
        exit 1
    fi
done
echo "Files and dependencies as expected."
