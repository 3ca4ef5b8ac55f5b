#!/usr/bin/env bash
# Installs dependencies, builds, and runs the tarvex program on a model (default: the shipped example).
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
./scripts/build.sh
# The build tree holds an installation directory for the program.
export TARVEX_HOME="${TARVEX_HOME:-$PWD/build/apps/home}"
./build/apps/tarvex "${@:-examples/afiro.mps}"
