#!/usr/bin/env bash
# Configures and builds into ./build (Release: -O3 -g; sanitizer and fuzz trees -O1 -g1, test
# programs -O1) with all cores; TARVEX_BUILD_DIR names another build folder (the sanitizer
# build of scripts/test.sh uses build-asan, the fuzz build build-fuzz), TARVEX_TARGETS the
# targets to build (default: all; the solve command builds only the library and the program),
# TARVEX_JOBS the number of parallel compile jobs (default: all cores). With TARVEX_CONFIGURE_ONCE=1
# a configured tree is built as it is configured, the options given ignored (cmake reconfigures
# it by itself when a CMakeLists.txt changed); only a tree not yet configured is configured.
set -euo pipefail
cd "$(dirname "$0")/.."
dir="${TARVEX_BUILD_DIR:-build}"
# The compiler cache sees paths relative to the checkout and ignores the build folder, so a
# fresh clone anywhere reuses the objects of an earlier one (a setting of the caller's wins).
export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$PWD}"
export CCACHE_NOHASHDIR="${CCACHE_NOHASHDIR:-1}"
if [ "${TARVEX_CONFIGURE_ONCE:-0}" != 1 ] || [ ! -f "$dir/CMakeCache.txt" ] || [ ! -f "$dir/build.ninja" ]; then
  cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release "$@"
fi
targets=()
for t in ${TARVEX_TARGETS:-}; do targets+=(--target "$t"); done
cmake --build "$dir" -j "${TARVEX_JOBS:-$(nproc)}" "${targets[@]}"
