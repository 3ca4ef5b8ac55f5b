#!/usr/bin/env bash
# Installs dependencies, builds, and runs every test; then the whole suite again under
# AddressSanitizer and UndefinedBehaviorSanitizer (./build-asan, also the checking build:
# TARVEX_CHECKS invariant checks of the basis factor and the engines), and a short run of
# every fuzz target, the readers', the LP solve's and the two that solve the MPS/QPS and SDPA
# files they read (scripts/fuzz.sh, 30 s each).
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
./scripts/build.sh
ctest --test-dir build -j "$(nproc)" --output-on-failure

TARVEX_BUILD_DIR=build-asan ./scripts/build.sh -DTARVEX_SANITIZE=ON -DTARVEX_BUILD_BENCH=OFF
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 ctest --test-dir build-asan -j "$(nproc)" --output-on-failure

./scripts/fuzz.sh 30
