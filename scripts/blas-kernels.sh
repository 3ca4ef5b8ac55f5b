#!/usr/bin/env bash
# Prints the OpenBLAS kernels (OPENBLAS_CORETYPE names) of the test command's second-kernel
# pass, one a line: Nehalem, which every x86-64 processor runs, and one more that this
# processor runs and that is not its own: SkylakeX on a processor with AVX-512 (avx512f in
# /proc/cpuinfo) whose own kernels are not SkylakeX, else Haswell (with AVX2) or Sandybridge
# (with AVX), whichever is not its own. The answers must not depend on the kernels: BLAS and
# LAPACK round differently under each. Ends non-zero, saying why, when OpenBLAS cannot be
# made to take a kernel (a build without its dynamic kernel choice).
set -euo pipefail

# The kernels OpenBLAS takes, under the OPENBLAS_CORETYPE of the environment.
core_name() {
  python3 - <<'EOF'
import ctypes, sys
try:
    blas = ctypes.CDLL("libopenblas.so.0")
except OSError as e:
    sys.exit("blas-kernels.sh: OpenBLAS (libopenblas.so.0) cannot be loaded: %s" % e)
blas.openblas_get_corename.restype = ctypes.c_char_p
print(blas.openblas_get_corename().decode())
EOF
}

own="$(env -u OPENBLAS_CORETYPE bash -c "$(declare -f core_name); core_name")"
flags="$(grep -m1 '^flags' /proc/cpuinfo || true)"
has() { [[ " $flags " == *" $1 "* ]]; }

kernels=(Nehalem)
if has avx512f && [ "${own,,}" != skylakex ]; then
  kernels+=(SkylakeX)
elif has avx2 && [ "${own,,}" != haswell ]; then
  kernels+=(Haswell)
elif has avx && [ "${own,,}" != sandybridge ]; then
  kernels+=(Sandybridge)
fi

for k in "${kernels[@]}"; do
  took="$(OPENBLAS_CORETYPE=$k core_name)"
  if [ "${took,,}" != "${k,,}" ]; then
    echo "blas-kernels.sh: OPENBLAS_CORETYPE=$k gives the $took kernels: this OpenBLAS cannot be made to take other kernels" >&2
    exit 1
  fi
  echo "$k"
done
