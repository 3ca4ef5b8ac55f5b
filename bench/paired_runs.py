#!/usr/bin/env python3
"""Whole-process time of the tarvex program against Clp's dual simplex, in paired runs.

Each round runs `tarvex <model>` and `clp <model> -dualsimplex` one right after the other (the
order alternates between rounds), so both see the same machine load. Prints per program the
mean and median wall time and the mean CPU time (user + system) of the process, and the
ratios tarvex / clp.

    python3 bench/paired_runs.py                        # afiro, 30 rounds, ./build
    python3 bench/paired_runs.py --model pilot --runs 3 --no-peer
    python3 bench/paired_runs.py --model pilot --runs 3 --no-peer --busy 8

--busy K starts K processes that spin on a core for the length of the measurement (a busy
machine) and stops them afterwards. --no-peer measures tarvex alone. Extra arguments after
`--` go to tarvex (e.g. `-- Threads=1`). The model is read from the Netlib set of the build's
TARVEX_BENCH_DATA (or --data).
"""
import argparse
import bz2
import gzip
import os
import resource
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def unpack_model(data_dir, name, into):
    """Writes <name>.mps into `into` from the set's .mps.gz / .mps.bz2 / .mps; returns its path."""
    target = os.path.join(into, name + ".mps")
    for suffix, opener in ((".mps.gz", gzip.open), (".mps.bz2", bz2.open), (".mps", open)):
        source = os.path.join(data_dir, name + suffix)
        if os.path.exists(source):
            with opener(source, "rb") as src, open(target, "wb") as dst:
                shutil.copyfileobj(src, dst)
            return target
    sys.exit(f"no model {name} in {data_dir}")


def bench_data(build):
    """The Netlib folder of the problem sets: TARVEX_BENCH_DATA, else the build's configured one."""
    if os.environ.get("TARVEX_BENCH_DATA"):
        return os.path.join(os.environ["TARVEX_BENCH_DATA"], "netlib")
    try:
        with open(os.path.join(build, "CMakeCache.txt")) as cache:
            for line in cache:
                if line.startswith("TARVEX_BENCH_DATA:"):
                    return os.path.join(line.split("=", 1)[1].strip(), "netlib")
    except OSError:
        pass
    return os.path.join(ROOT, "..", "shared", "bench", "netlib")


def timed_run(command, env, cwd):
    """Runs the command to its end; returns (wall seconds, CPU seconds of the child)."""
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    start = time.perf_counter()
    done = subprocess.run(command, env=env, cwd=cwd, stdout=subprocess.DEVNULL,
                          stderr=subprocess.DEVNULL)
    wall = time.perf_counter() - start
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    if done.returncode != 0:
        sys.exit(f"{' '.join(command)} ended with code {done.returncode}")
    cpu = (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)
    return wall, cpu


def start_busy(count):
    """`count` processes that each keep one core busy until stopped."""
    spin = "while True: pass"
    return [subprocess.Popen([sys.executable, "-c", spin]) for _ in range(count)]


def stop_busy(processes):
    for p in processes:
        p.kill()
    for p in processes:
        p.wait()


def summary_line(name, walls, cpus):
    return (f"{name:<8} {statistics.mean(walls) * 1e3:>10.1f} {statistics.median(walls) * 1e3:>10.1f}"
            f" {statistics.mean(cpus) * 1e3:>10.1f}")


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--build", default=os.path.join(ROOT, "build"), help="build folder")
    parser.add_argument("--data", help="folder of the model files (default: the build's Netlib set)")
    parser.add_argument("--model", default="afiro")
    parser.add_argument("--runs", type=int, default=30)
    parser.add_argument("--clp", default=shutil.which("clp") or "/usr/bin/clp")
    parser.add_argument("--no-peer", action="store_true", help="run tarvex only")
    parser.add_argument("--busy", type=int, default=0, help="busy processes beside the runs")
    parser.add_argument("extra", nargs="*", help="arguments for tarvex (after --)")
    args = parser.parse_args()

    program = os.path.join(args.build, "apps", "tarvex")
    env = dict(os.environ, TARVEX_HOME=os.path.join(args.build, "apps", "home"))
    with tempfile.TemporaryDirectory() as work:
        model = unpack_model(args.data or bench_data(args.build), args.model, work)
        ours = [program, model] + args.extra
        peer = [args.clp, model, "-dualsimplex"]
        # One unmeasured run each brings the files into the page cache.
        timed_run(ours, env, work)
        if not args.no_peer:
            timed_run(peer, env, work)
        busy = start_busy(args.busy)
        walls = {"tarvex": [], "clp": []}
        cpus = {"tarvex": [], "clp": []}
        try:
            for i in range(args.runs):
                order = [("tarvex", ours)] if args.no_peer else (
                    [("tarvex", ours), ("clp", peer)] if i % 2 == 0 else [("clp", peer), ("tarvex", ours)])
                for name, command in order:
                    wall, cpu = timed_run(command, env, work)
                    walls[name].append(wall)
                    cpus[name].append(cpu)
        finally:
            stop_busy(busy)

    print(f"model {args.model}, {args.runs} paired runs, {args.busy} busy processes beside")
    print(f"{'program':<8} {'mean ms':>10} {'median ms':>10} {'cpu ms':>10}")
    print(summary_line("tarvex", walls["tarvex"], cpus["tarvex"]))
    if not args.no_peer:
        print(summary_line("clp", walls["clp"], cpus["clp"]))
        mean_ratio = statistics.mean(walls["tarvex"]) / statistics.mean(walls["clp"])
        median_ratio = statistics.median(walls["tarvex"]) / statistics.median(walls["clp"])
        print(f"ratio tarvex/clp: mean {mean_ratio:.3f}, median {median_ratio:.3f}")
    print("csv,model,program,mean_wall_s,median_wall_s,mean_cpu_s")
    for name in ("tarvex",) if args.no_peer else ("tarvex", "clp"):
        print(f"csv,{args.model},{name},{statistics.mean(walls[name]):.6f},"
              f"{statistics.median(walls[name]):.6f},{statistics.mean(cpus[name]):.6f}")


if __name__ == "__main__":
    main()
