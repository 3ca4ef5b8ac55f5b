#!/usr/bin/env bash
# Installs dependencies, builds the library and the program only, and runs the tarvex program on a
# model (default: the shipped example). The test command builds the rest in the same tree.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
# A warning never fails this build, also in a tree the test command configured with
# warnings as errors.
TARVEX_TARGETS="tarvex tarvex_cli" ./scripts/build.sh -DTARVEX_WERROR=OFF
# The build tree holds an installation directory for the program.
export TARVEX_HOME="${TARVEX_HOME:-$PWD/build/apps/home}"
./build/apps/tarvex "${@:-examples/afiro.mps}"
