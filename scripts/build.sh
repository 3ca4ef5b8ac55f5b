#!/usr/bin/env bash
# Configures and builds into ./build (Release, -O2 -g) with all cores; TARVEX_BUILD_DIR names
# another build folder (the sanitizer build of scripts/test.sh uses build-asan).
set -euo pipefail
cd "$(dirname "$0")/.."
dir="${TARVEX_BUILD_DIR:-build}"
cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release "$@"
cmake --build "$dir" -j "$(nproc)"
