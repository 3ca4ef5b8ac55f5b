#!/usr/bin/env bash
# Installs every Debian package the project needs to build, test and run. Packages already
# installed are not fetched again: a second run does not touch the package lists.
set -euo pipefail
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
packages=(
  build-essential cmake ninja-build ccache pkg-config
  libgtest-dev libgmock-dev
  libopenblas-openmp-dev liblapacke-dev libmetis-dev libsuitesparse-dev
  libcereal-dev nlohmann-json3-dev libcurl4-openssl-dev
  zlib1g-dev libbz2-dev libflatbuffers-dev flatbuffers-compiler
  # clang with its runtime (libFuzzer, sanitizers) and OpenMP builds the fuzz targets.
  clang libclang-rt-14-dev libomp-dev
  # LEMON's dimacs-solver: the peer of the min-cost-flow benchmark (bench only).
  liblemon-utils
  # valgrind: the memcheck tests run one small solve per flow under it.
  valgrind
)
installed="$(dpkg-query -W -f='${Package} ${Status}\n' "${packages[@]}" 2>/dev/null | \
  awk '/ install ok installed$/ {print $1}' || true)"
missing=()
for p in "${packages[@]}"; do
  grep -qx "$p" <<<"$installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq "${missing[@]}"
fi
# BLAS runs on the OpenMP variant of OpenBLAS only: its threads are the solver's own OpenMP
# threads (no pool spinning beside them). The pthread variant, if an earlier install brought
# it, would be loaded through liblapacke's libblas.so.3/liblapack.so.3 as a second BLAS.
if dpkg -s libopenblas0-pthread >/dev/null 2>&1; then
  $SUDO apt-get remove -y -qq libopenblas-dev libopenblas-pthread-dev libopenblas0-pthread
fi
