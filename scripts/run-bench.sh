#!/usr/bin/env bash
# Builds the download benchmark in Release (build-bench/) and runs it.
#   scripts/run-bench.sh            300 blocks, then 600
#   scripts/run-bench.sh 500        500 blocks, then 1000
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh

cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DTALMUR_BUILD_TESTS=OFF >/dev/null
cmake --build build-bench -j2 --target bench_download
exec build-bench/bench/bench_download "$@"
