#!/usr/bin/env bash
# Builds the fuzz targets (clang, libFuzzer, AddressSanitizer + UBSan) into ./build-fuzz and
# runs each for the given seconds (default 30), one after the other; without names, all of them
# (the readers', solve, mps_solve, sdpa_solve and api). "solve" decodes each input into a small LP and
# checks the solves' answers; "mps_solve" and "sdpa_solve" solve each MPS/QPS or SDPA input that
# reads as a small model and check an OPTIMAL answer against the model read; "api" decodes each
# input into a sequence of interface calls on a fresh model and checks their codes.
#   scripts/fuzz.sh [seconds] [mps|lp|sdpa|task|solve|mps_solve|sdpa_solve|api ...]
# A run fails on any sanitizer report, crash, leak, an input that takes longer than 10 s, or
# more than 2 GB of memory (inputs up to 1 MB). The failing input is kept as
# build-fuzz/findings/<target>-...; the corpus grows in build-fuzz/corpus/<target>. Seeds are
# small models of the public sets (the repository's copies in tests/data, else those of
# TARVEX_BENCH_DATA or the build's folder of the sets), the files in tests/fuzz/seeds, and LP
# and task files written from them. FUZZ_JOBS targets run at a time (default: the processor count);
# FUZZ_PARALLEL=1 runs them all side by side.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-30}"
shift || true
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(mps lp sdpa task solve mps_solve sdpa_solve api)

CC=clang CXX=clang++ TARVEX_BUILD_DIR=build-fuzz ./scripts/build.sh -DTARVEX_FUZZ=ON

bench="${TARVEX_BENCH_DATA:-$(cmake -L -N build-fuzz | sed -n 's/^TARVEX_BENCH_DATA:PATH=//p')}"
# A model of the public sets by <set>/<file>: the repository's copy, else the sets' own.
model() { if [ -f "tests/data/$1" ]; then echo "tests/data/$1"; else echo "$bench/$1"; fi; }
seeds=build-fuzz/seeds
rm -rf "$seeds"
mkdir -p "$seeds"/{mps,lp,sdpa,task,solve,mps_solve,sdpa_solve,api} build-fuzz/findings
for f in tests/fuzz/seeds/*.mps netlib/afiro.mps.gz netlib/sc50b.mps.gz netlib-infeas/{itest2,galenet,itest6}.mps \
         maros-meszaros/{TAME,HS21,QPTEST}.SIF; do
  [ -f "$f" ] || f="$(model "$f")"
  if [ -f "$f" ]; then cp "$f" "$seeds/mps/"; fi
done
gzip -dc "$(model netlib/afiro.mps.gz)" > "$seeds/mps/afiro.mps"
for f in tests/fuzz/seeds/*.lp; do cp "$f" "$seeds/lp/"; done
for f in tests/fuzz/seeds/*.api; do cp "$f" "$seeds/api/"; done
for f in sdplib/{truss1,truss3,hinf1}.dat-s tests/fuzz/seeds/*.dat-s; do
  [ -f "$f" ] || f="$(model "$f")"
  if [ -f "$f" ]; then cp "$f" "$seeds/sdpa/"; fi
done
# The solving targets start from the readers' seeds, with two more SDPs small enough to be solved.
cp "$seeds"/mps/* "$seeds/mps_solve/"
cp "$seeds"/sdpa/* "$seeds/sdpa_solve/"
for f in sdplib/{control1,hinf13}.dat-s; do
  f="$(model "$f")"
  if [ -f "$f" ]; then cp "$f" "$seeds/sdpa_solve/"; fi
done
# LP and task files written by the library from the MPS seeds.
./build-fuzz/tests/fuzz/make_fuzz_seeds "$seeds" "$seeds"/mps/* >/dev/null
# Small LPs in the solve target's input form, written by the target itself.
./build-fuzz/tests/fuzz/fuzz_solve -write_seeds="$seeds/solve" >/dev/null 2>&1

status=0
run() {
  local target=$1
  mkdir -p "build-fuzz/corpus/$target"
  local log="build-fuzz/fuzz-$target.log"
  if "./build-fuzz/tests/fuzz/fuzz_$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
       -malloc_limit_mb=2048 -max_len=1048576 -print_final_stats=1 \
       -artifact_prefix="build-fuzz/findings/$target-" \
       "build-fuzz/corpus/$target" "$seeds/$target" >"$log" 2>&1; then
    echo "fuzz_$target: clean, $(sed -n 's/^stat::number_of_executed_units: *//p' "$log") executions in ${seconds} s"
  else
    echo "fuzz_$target: FAILED (see $log)"
    tail -n 40 "$log"
    return 1
  fi
}
# Up to FUZZ_JOBS targets run side by side (default: one per processor), each on a core of
# its own, so that the time limit of an input is not eaten by its neighbours.
jobs="${FUZZ_JOBS:-$(nproc)}"
[ "${FUZZ_PARALLEL:-0}" = 1 ] && jobs=${#targets[@]}
pids=()
for t in "${targets[@]}"; do
  if [ ${#pids[@]} -ge "$jobs" ]; then
    wait "${pids[0]}" || status=1
    pids=("${pids[@]:1}")
  fi
  run "$t" & pids+=($!)
done
for p in "${pids[@]}"; do wait "$p" || status=1; done
exit $status
