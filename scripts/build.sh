#!/usr/bin/env bash
# Configures and builds into ./build (Release, -O2 -g) with all cores; TARVEX_BUILD_DIR names
# another build folder (the sanitizer build of scripts/test.sh uses build-asan), TARVEX_TARGETS
# the targets to build (default: all; the solve command builds only the library and the program).
set -euo pipefail
cd "$(dirname "$0")/.."
dir="${TARVEX_BUILD_DIR:-build}"
cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release "$@"
targets=()
for t in ${TARVEX_TARGETS:-}; do targets+=(--target "$t"); done
cmake --build "$dir" -j "$(nproc)" "${targets[@]}"
