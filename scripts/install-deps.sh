#!/usr/bin/env bash
# Installs every Debian package the project needs to build, test and run.
set -euo pipefail
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq \
  build-essential cmake ninja-build ccache pkg-config \
  libgtest-dev libgmock-dev \
  libopenblas-dev liblapacke-dev libmetis-dev libsuitesparse-dev \
  libcereal-dev nlohmann-json3-dev libcurl4-openssl-dev \
  zlib1g-dev libbz2-dev libflatbuffers-dev flatbuffers-compiler
