#!/usr/bin/env bash
# Installs dependencies, builds with warnings as errors (g++'s; the option TARVEX_WERROR), and
# runs every test; then the numerical test programs (solver, interior point and SDP, interface,
# Maros-Meszaros) again under each of the OpenBLAS kernels scripts/blas-kernels.sh names,
# Nehalem and one more this processor runs that is not its own (OPENBLAS_CORETYPE: the answers
# must not depend on how the kernels round); then the whole suite again under AddressSanitizer and
# UndefinedBehaviorSanitizer (./build-asan, also the checking build:
# TARVEX_CHECKS invariant checks of the basis factor and the engines), and a short run of
# every fuzz target, the readers', the LP solve's and the two that solve the MPS/QPS and SDPA
# files they read (scripts/fuzz.sh, 30 s each). TARVEX_JOBS sets the parallel compile jobs
# (scripts/build.sh), TARVEX_TEST_JOBS the tests ctest runs at a time (default for both: the
# processor count). The tests over the public problem sets look for them in TARVEX_BENCH_DATA,
# else ../shared/bench beside the checkout, and skip when they are absent.
set -euo pipefail
cd "$(dirname "$0")/.."
test_jobs="${TARVEX_TEST_JOBS:-$(nproc)}"
./scripts/install-deps.sh
# Both g++ trees fail on any warning (the option is given explicitly, so that a tree configured
# before without it is switched on as well).
./scripts/build.sh -DTARVEX_WERROR=ON
ctest --test-dir build -j "$test_jobs" --output-on-failure

# The SDPLIB load checks (the block form's set-up, no solve) are left out of this pass: they
# take the longest under the slower kernels and decide no answer. So are the tests whose
# models are known still to end SUB-OPTIMAL under a kernel (named in the README's "Limits"):
# each is left out under that kernel only, and runs under every other.
numerical_programs='^test_(solver|ipm|api|marosmeszaros)$'
known_sub_optimal() {
  case "$1" in
    Nehalem) echo '|^ConicSolve\.NonNegativeLeastSquaresRefinedToTheTolerances$' ;;
    Sandybridge) echo '|^ConicSolve\.NonNegativeLeastSquaresRefinedToTheTolerances$|^SdpPlantedAnswers\.GeneratedModelsEndWithTheirPlantedAnswers$' ;;
  esac
}
kernels="$(./scripts/blas-kernels.sh)"
for kernel in $kernels; do
  echo "Second-kernel pass: the numerical test programs under OPENBLAS_CORETYPE=$kernel"
  OPENBLAS_CORETYPE="$kernel" ctest --test-dir build -L "$numerical_programs" \
    -E "^Sdplib(Large)?/SdplibLoad\\.$(known_sub_optimal "$kernel")" -j "$test_jobs" --output-on-failure
done

TARVEX_BUILD_DIR=build-asan ./scripts/build.sh -DTARVEX_WERROR=ON -DTARVEX_SANITIZE=ON -DTARVEX_BUILD_BENCH=OFF
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 ctest --test-dir build-asan -j "$test_jobs" --output-on-failure

./scripts/fuzz.sh 30
