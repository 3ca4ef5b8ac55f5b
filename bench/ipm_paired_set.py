#!/usr/bin/env python3
"""Whole-process times of two ways to solve every Netlib problem, in paired, interleaved runs.

Two commands run on each problem one right after the other, in alternating order from round
to round, so both see the same machine load (an even number of rounds lets each start equally
often; the second run of a pair finds warmer caches). Per problem it prints each side's median wall
time and median CPU time (user + system of the process) and the ratio of the medians; at
the end the shifted geometric means (shift 1 s) of the medians and the largest ratio.
--min-seconds S adds rounds, two at a time, until each side has run S seconds on the problem:
short runs vary by some 10 % from one to the next on a busy machine, and their medians
settle only over many rounds, which cost little for them.

    # "Method" 2 on one thread against Clp's barrier (Debian coinor-clp)
    python3 bench/ipm_paired_set.py --a 'Method=2 NumThreads=1' --b clp-barrier --rounds 8
    # the default thread count against one thread, beside 8 busy processes
    python3 bench/ipm_paired_set.py --a 'Method=2' --b 'Method=2 NumThreads=1' --rounds 8 --busy 8

--a and --b are either tarvex settings (name=value ...) or clp-barrier. --only REGEX picks
problems by file name; --csv FILE writes every run. The problems are the set's README table
(../shared/bench/netlib by default); the tarvex program is BUILD/apps/tarvex.
"""
import argparse
import bz2
import csv
import gzip
import math
import os
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import threading
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
# The folder of the public problem sets: TARVEX_BENCH_DATA, else ../shared/bench beside the
# checkout (or beside the folder of worktrees).
BENCH_DATA = os.environ.get('TARVEX_BENCH_DATA') or next(
    (d for d in (os.path.join(ROOT, '..', 'shared', 'bench'), os.path.join(ROOT, '..', '..', 'shared', 'bench'))
     if os.path.isdir(d)), os.path.join(ROOT, '..', 'shared', 'bench'))


def problems(setdir, readme, only):
    names = []
    for line in open(readme):
        cells = [c.strip() for c in line.strip().strip('|').split('|')]
        if cells and re.fullmatch(r'[\w.\-]+\.mps\.(gz|bz2)', cells[0]) and cells[0] not in names:
            if os.path.exists(os.path.join(setdir, cells[0])) and (not only or re.search(only, cells[0])):
                names.append(cells[0])
    return names


def unpack(setdir, name, into):
    target = os.path.join(into, re.sub(r'\.mps\.(gz|bz2)$', '.mps', name))
    opener = gzip.open if name.endswith('.gz') else bz2.open
    with opener(os.path.join(setdir, name), 'rb') as src, open(target, 'wb') as dst:
        shutil.copyfileobj(src, dst)
    return target


def command(side, build, model):
    if side == 'clp-barrier':
        return [shutil.which('clp') or '/usr/bin/clp', model, '-barrier']
    return [os.path.join(build, 'apps', 'tarvex'), model, '-d'] + side.split()


def waited_run(cmd, env, cwd, timeout, output=subprocess.DEVNULL):
    """Runs the command to its end, killed after `timeout` seconds: (wall seconds, exit code,
    resource usage of the child, whether it was killed). Standard output and error go to
    `output`.

    The child is waited for by a blocking wait4, which returns the moment it ends: a wait with a
    timeout polls at growing intervals and would round short runs up to 16, 32 or 64 ms."""
    start = time.perf_counter()
    child = subprocess.Popen(cmd, env=env, cwd=cwd, stdout=output, stderr=output)
    killed = []
    killer = threading.Timer(timeout, lambda: (killed.append(True), child.kill()))
    killer.start()
    try:
        _, status, usage = os.wait4(child.pid, 0)
    finally:
        killer.cancel()
    child.returncode = os.waitstatus_to_exitcode(status)
    return time.perf_counter() - start, child.returncode, usage, bool(killed)


def timed_run(cmd, env, cwd, timeout):
    """(wall seconds, CPU seconds of the child); None for a run that failed or timed out."""
    wall, code, usage, _ = waited_run(cmd, env, cwd, timeout)
    if code != 0:
        return None
    return wall, usage.ru_utime + usage.ru_stime


def sgm(values):
    return math.exp(sum(math.log(v + 1.0) for v in values) / len(values)) - 1.0 if values else float('nan')


def main():
    ap = argparse.ArgumentParser(description=__doc__.split('\n')[0])
    ap.add_argument('--build', default=os.path.join(ROOT, 'build'))
    ap.add_argument('--set', default=os.path.join(BENCH_DATA, 'netlib'))
    ap.add_argument('--readme', default=os.path.join(BENCH_DATA, 'README.md'))
    ap.add_argument('--a', default='Method=2 NumThreads=1')
    ap.add_argument('--b', default='clp-barrier')
    ap.add_argument('--rounds', type=int, default=8)
    ap.add_argument('--min-seconds', type=float, default=0.0,
                    help='more rounds (in pairs) until each side has run this long on the problem')
    ap.add_argument('--busy', type=int, default=0, help='busy processes beside the runs')
    ap.add_argument('--timeout', type=float, default=120.0)
    ap.add_argument('--only', default='')
    ap.add_argument('--csv', default='')
    args = ap.parse_args()

    env = dict(os.environ, TARVEX_HOME=os.path.join(args.build, 'apps', 'home'),
               OPENBLAS_NUM_THREADS='1')
    env.pop('OMP_NUM_THREADS', None)
    busy = [subprocess.Popen([sys.executable, '-c', 'while True: pass']) for _ in range(args.busy)]
    rows = []
    med = {'a': [], 'b': []}
    worst = (0.0, '')
    print(f"a = {args.a!r}, b = {args.b!r}, {args.rounds} rounds (more until {args.min_seconds} s a side), "
          f"{args.busy} busy processes")
    print(f"{'problem':20s} {'a wall':>8s} {'b wall':>8s} {'ratio':>6s} {'a cpu':>8s} {'b cpu':>8s} {'rounds':>6s}")
    try:
        with tempfile.TemporaryDirectory() as work:
            for name in problems(args.set, args.readme, args.only):
                model = unpack(args.set, name, work)
                sides = {'a': command(args.a, args.build, model), 'b': command(args.b, args.build, model)}
                got = {'a': [], 'b': []}
                # One untimed run of each side first: the first run after a new model file
                # pays for cold caches, and would weigh on the side that starts more rounds.
                for key in ('a', 'b'):
                    timed_run(sides[key], env, work, args.timeout)
                r = 0
                while r < args.rounds or r % 2 == 1 or min(sum(t[0] for t in got[k]) for k in got) < args.min_seconds:
                    for key in (('a', 'b') if r % 2 == 0 else ('b', 'a')):
                        res = timed_run(sides[key], env, work, args.timeout)
                        rows.append({'problem': name, 'side': key, 'round': r,
                                     'wall': res[0] if res else '', 'cpu': res[1] if res else ''})
                        got[key].append(res if res else (args.timeout, args.timeout))
                    r += 1
                w = {k: statistics.median(t[0] for t in got[k]) for k in got}
                c = {k: statistics.median(t[1] for t in got[k]) for k in got}
                for k in med:
                    med[k].append(w[k])
                ratio = w['a'] / w['b'] if w['b'] > 0 else float('inf')
                worst = max(worst, (ratio, name))
                print(f"{name:20s} {w['a']:8.3f} {w['b']:8.3f} {ratio:6.2f} {c['a']:8.3f} {c['b']:8.3f} {r:6d}",
                      flush=True)
    finally:
        for p in busy:
            p.kill()
            p.wait()
    print(f"sgm wall (shift 1 s): a {sgm(med['a']):.4f} s, b {sgm(med['b']):.4f} s, "
          f"a/b {sgm(med['a']) / sgm(med['b']):.3f}; largest ratio {worst[0]:.2f} ({worst[1]})")
    if args.csv:
        with open(args.csv, 'w', newline='') as h:
            out = csv.DictWriter(h, fieldnames=['problem', 'side', 'round', 'wall', 'cpu'])
            out.writeheader()
            out.writerows(rows)


if __name__ == '__main__':
    main()
