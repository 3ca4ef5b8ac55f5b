#!/usr/bin/env python3
"""Repeated runs of the same solves, one process per run, to show which outcomes vary from run
to run (thread timing, the timing-based corrector choice of the interior-point method).

Two kinds of run, each repeated --runs times at every thread count of --threads:

  set    bench_solve_set <set> [--only files] with the given settings: per problem the count of
         runs that ended within tolerance of the README (optimum or status), and the codes and
         statuses that were seen.
  bare   bench_ipm_driver_defaults --only <names>: the interior-point driver alone on the raw
         model (no presolve, crossover or fallback): per problem the runs that ended within
         1e-6 of the optimum with termination 1, and the terminations seen.

    python3 bench/repeated_runs.py set netlib-infeas --settings Method=2 --threads 1,2 --runs 10
    python3 bench/repeated_runs.py set netlib --only greenbea.mps.gz --settings Method=2 --threads 1,2,8
    python3 bench/repeated_runs.py bare greenbea --threads 1,2,8 --runs 10

Runs are sequential; on a busy machine the timing-dependent choices vary more, which is the
point. Exit code 1 when any run missed.
"""
import argparse
import collections
import csv
import os
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def run_set(build, args, threads):
    """One bench_solve_set process: {file: (code, status, within)}."""
    with tempfile.TemporaryDirectory() as tmp:
        out = os.path.join(tmp, "run.csv")
        command = [os.path.join(build, "bench", "bench_solve_set"), args.target, "NumThreads=%d" % threads]
        command += args.settings + ["--csv", out]
        if args.only:
            command += ["--only", args.only]
        subprocess.run(command, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=False)
        rows = {}
        if not os.path.exists(out):
            return rows
        with open(out) as f:
            for row in csv.reader(f):
                if not row or row[0].startswith("#") or row[0] == "file":
                    continue
                code, status, relerror = int(row[1]), row[2], row[5]
                if "infeas" in args.target:  # the sets of infeasible models
                    within = code == 0 and status in ("INFEASIBLE", "INFEASIBLE or UNBOUNDED")
                else:
                    within = code == 0 and status == "OPTIMAL" and float(relerror) <= 1e-6
                if row[12] == "yes":
                    status += " (IPM failed, simplex fallback)"
                rows[row[0]] = (code, status, within)
        return rows


def run_bare(build, args, threads):
    """One bench_ipm_driver_defaults process: {problem: (code, termination, within)}."""
    command = [os.path.join(build, "bench", "bench_ipm_driver_defaults"), "--only", args.target,
               "--threads", str(threads)]
    text = subprocess.run(command, capture_output=True, text=True, check=False).stdout
    rows = {}
    lines = text.splitlines()
    start = next((k for k, line in enumerate(lines) if line.startswith("problem,m,n,code")), None)
    if start is None:
        return rows
    for line in lines[start + 1:]:
        if not line.strip():
            break
        fields = line.split(",")
        code, termination, error = int(fields[3]), int(fields[4]), float(fields[6])
        rows[fields[0]] = (code, termination, code == 0 and termination == 1 and error <= 1e-6)
    return rows


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("kind", choices=["set", "bare"])
    parser.add_argument("target", help="set: the benchmark folder; bare: problem names (a,b,...)")
    parser.add_argument("--only", default="", help="set: files of the set (a.mps.gz,b.mps)")
    parser.add_argument("--settings", nargs="*", default=[], help="set: name=value parameters")
    parser.add_argument("--threads", default="1", help="thread counts, comma-separated")
    parser.add_argument("--runs", type=int, default=10)
    parser.add_argument("--build", default=os.path.join(ROOT, "build"))
    args = parser.parse_args()
    os.environ.setdefault("TARVEX_HOME", os.path.join(args.build, "apps", "home"))

    missed = False
    for threads in [int(t) for t in args.threads.split(",")]:
        good = collections.Counter()
        seen = collections.defaultdict(collections.Counter)
        for _ in range(args.runs):
            rows = run_set(args.build, args, threads) if args.kind == "set" else run_bare(args.build, args, threads)
            for name, (code, outcome, within) in rows.items():
                good[name] += 1 if within else 0
                seen[name]["%s/%s" % (code, outcome)] += 1
        print("threads %d, %d runs" % (threads, args.runs))
        print("  %-22s %5s  %s" % ("problem", "good", "code/" + ("status" if args.kind == "set" else "termination")))
        for name in sorted(seen):
            outcomes = ", ".join("%s x%d" % (k, v) for k, v in sorted(seen[name].items()))
            print("  %-22s %2d/%-2d  %s" % (name, good[name], args.runs, outcomes))
            missed = missed or good[name] != args.runs
        sys.stdout.flush()
    return 1 if missed else 0


if __name__ == "__main__":
    sys.exit(main())
