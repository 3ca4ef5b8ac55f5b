#!/usr/bin/env bash
# Installs dependencies, builds the library and the program only, and runs the tarvex program on a
# model (default: the shipped example) with any name=value settings after it. A model's path is
# taken from the folder the script is called from, and its .sol and .bas files are written beside
# it. The dependency install and cmake's configure run only while ./build is not configured; later
# calls build the configured tree (a changed source is rebuilt) and solve. The test command builds
# the rest in the same tree.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
if [ ! -f "$root/build/CMakeCache.txt" ] || [ ! -f "$root/build/build.ninja" ]; then
  "$root/scripts/install-deps.sh"
fi
# A warning does not fail the build of a tree this command configures (a tree the test command
# configured keeps its warnings as errors).
TARVEX_CONFIGURE_ONCE=1 TARVEX_TARGETS="tarvex tarvex_cli" "$root/scripts/build.sh" -DTARVEX_WERROR=OFF
# The build tree holds an installation directory for the program.
export TARVEX_HOME="${TARVEX_HOME:-$root/build/apps/home}"
if [ $# -eq 0 ]; then set -- "$root/examples/afiro.mps"; fi
exec "$root/build/apps/tarvex" "$@"
