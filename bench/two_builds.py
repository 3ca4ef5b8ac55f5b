#!/usr/bin/env python3
"""Two builds of the tarvex program on the same models, model by model, in interleaved runs.

Each model is solved by build A and build B one right after the other, the order alternating
from round to round (A B, B A, ...), so both see the same machine load. Per model it prints
each build's status, iterations (the largest count of its runs), median wall time of the
process and peak resident memory (the largest of its runs), and the ratios B/A of the iterations and of the times. A model is marked when the builds end
with different statuses, different objectives (beyond 1e-6 relative), when a build's runs
disagree among themselves on the status (with --same-iterations: B's runs on the iteration
count; otherwise a difference is shown in parentheses), or when B takes more than
--limit (1.3) times the iterations or the median time of A (a time only where B's median lies
more than --slack seconds above A's: the start of a process varies by some milliseconds).

The models are those of the Maros-Meszaros set (../shared/bench/maros-meszaros, the files of
its README table) and the L models of the CVXQP family that the set lacks, written by
cvxqp_family.py into a temporary folder; --set names another folder: a set of the README
(netlib, netlib-infeas, sdplib: the files of its table) or any folder of model files (the
shared cases), each file of it.

    # this worktree's build against one of main before a change, three rounds
    python3 bench/two_builds.py --a /path/to/main/build --b build --rounds 3
    # CVXQP3_L alone, five rounds, on one thread, marked unless B's runs agree on the iterations
    python3 bench/two_builds.py --a ../old/build --b build --only CVXQP3_L --rounds 5 --same-iterations \
        -- NumThreads=1

Extra arguments after `--` are settings for both builds (name=value). --only REGEX picks models
by file name, --skip REGEX leaves models out (SDPLIB's largest: --skip maxG60); --no-cvxqp
leaves out the generated models; --csv FILE writes every run. The exit
code is 1 when any model is marked.
"""
import argparse
import csv
import math
import os
import re
import statistics
import subprocess
import sys
import tempfile

from ipm_paired_set import waited_run

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
# The folder of the public problem sets: TARVEX_BENCH_DATA, else ../shared/bench beside the
# checkout (or beside the folder of worktrees).
BENCH_DATA = os.environ.get('TARVEX_BENCH_DATA') or next(
    (d for d in (os.path.join(ROOT, '..', 'shared', 'bench'), os.path.join(ROOT, '..', '..', 'shared', 'bench'))
     if os.path.isdir(d)), os.path.join(ROOT, '..', 'shared', 'bench'))
# The L models of the family that the shared set lacks, with the collection's optimum where
# it is known here.
GENERATED = {'CVXQP2_L': None, 'CVXQP3_L': 1.1571111e+08}


# The file names of the models a set may hold.
MODEL_FILE = r'[\w.\-+]+\.(SIF|QPS|qps|mps|lp|dat-s)(\.gz|\.bz2)?'


def table_models(setdir, readme):
    """{file: optimum} of the table of the README section named after the set's folder (the
    Maros-Meszaros table for that folder), for the files present; a folder with no such section
    (the shared cases) gives every model file in it, with no optimum."""
    name = os.path.basename(os.path.normpath(setdir)).lower()
    models, inside, found = {}, False, False
    for line in open(readme) if os.path.exists(readme) else []:
        if line.startswith('## '):
            inside = line[3:].lower().split()[0] == name
            found = found or inside
        cells = [c.strip() for c in line.strip().strip('|').split('|')]
        if inside and cells and re.fullmatch(MODEL_FILE, cells[0]):
            if os.path.exists(os.path.join(setdir, cells[0])):
                try:
                    models[cells[0]] = float(cells[-1].split()[0])
                except (ValueError, IndexError):
                    models[cells[0]] = None
    if not found:
        models = {f: None for f in sorted(os.listdir(setdir)) if re.fullmatch(MODEL_FILE, f)}
    return models


def run(build, model, settings, timeout, cwd):
    """One process: {status, iterations, objective, wall, rss (MB)}; status TIMEOUT or CRASH
    when it did not end by itself."""
    env = dict(os.environ, TARVEX_HOME=os.path.join(build, 'apps', 'home'))
    cmd = [os.path.join(build, 'apps', 'tarvex'), model, '-d'] + settings
    with tempfile.TemporaryFile() as out:
        wall, code, usage, killed = waited_run(cmd, env, cwd, timeout, out)
        out.seek(0)
        text = out.read().decode(errors='replace')
    status = [t.strip() for t in re.findall(r'Optimizer status\s*:\s*(.+)', text)]
    objective = re.findall(r'^\s*- Objective\s*:\s*(\S+)', text, re.M)
    iterations = sum(int(k) for k in re.findall(r'Num\. iterations\s*:\s*(\d+)', text))
    # The simplex log prints no count: its rows' largest iteration number stands for it.
    if not iterations:
        rows = re.findall(r'^\s+(\d+)\s+[-+]?\d\.\d+e[-+]\d+\s+\d\.\d+e[-+]\d+\s+\d\.\d+e[-+]\d+\s', text, re.M)
        iterations = max((int(k) for k in rows), default=0)
    result = {'status': status[-1] if status else 'NONE', 'iterations': iterations,
              'objective': float(objective[-1]) if objective else float('nan'), 'wall': wall,
              'rss': usage.ru_maxrss / 1024.0}
    if killed:
        result['status'] = 'TIMEOUT'
    elif code < 0:
        result['status'] = 'CRASH'
    return result


def relative(a, b):
    return abs(a - b) / max(1.0, abs(a), abs(b))


def sgm(values):
    return math.exp(sum(math.log(v + 1.0) for v in values) / len(values)) - 1.0 if values else float('nan')


def main():
    ap = argparse.ArgumentParser(description=__doc__.split('\n')[0])
    ap.add_argument('--a', required=True, help='build folder of the reference (A)')
    ap.add_argument('--b', default=os.path.join(ROOT, 'build'), help='build folder measured against it (B)')
    ap.add_argument('--set', default=os.path.join(BENCH_DATA, 'maros-meszaros'))
    ap.add_argument('--readme', default=os.path.join(BENCH_DATA, 'README.md'))
    ap.add_argument('--rounds', type=int, default=3)
    ap.add_argument('--limit', type=float, default=1.3, help='largest ratio B/A of iterations and times')
    ap.add_argument('--slack', type=float, default=0.02, help='seconds a time may exceed the limit by')
    ap.add_argument('--timeout', type=float, default=900.0)
    ap.add_argument('--only', default='')
    ap.add_argument('--skip', default='', help='leave out the models whose file name matches this')
    ap.add_argument('--no-cvxqp', action='store_true')
    ap.add_argument('--same-iterations', action='store_true',
                    help="mark a model whose runs of B differ in their iteration counts")
    ap.add_argument('--csv', default='')
    ap.add_argument('settings', nargs='*', help='name=value settings for both builds (after --)')
    args = ap.parse_args()

    rows, marked, times = [], [], {'a': [], 'b': []}
    with tempfile.TemporaryDirectory() as work:
        args.set = os.path.abspath(args.set)
        models = {os.path.join(args.set, f): opt for f, opt in table_models(args.set, args.readme).items()}
        if not args.no_cvxqp and os.path.basename(os.path.normpath(args.set)) == 'maros-meszaros':
            for name, opt in GENERATED.items():
                if args.only and not re.search(args.only, name):
                    continue
                path = os.path.join(work, name + '.qps')
                subprocess.run([sys.executable, os.path.join(ROOT, 'bench', 'cvxqp_family.py'), name, path],
                               check=True, stdout=subprocess.DEVNULL)
                models[path] = opt
        builds = {'a': os.path.abspath(args.a), 'b': os.path.abspath(args.b)}
        print(f"A = {args.a}\nB = {args.b}\n{args.rounds} rounds, settings {' '.join(args.settings) or '(defaults)'}")
        print(f"{'model':16s} {'A status':>11s} {'it':>4s} {'time':>8s} {'MB':>6s} | {'B status':>11s} {'it':>4s} "
              f"{'time':>8s} {'MB':>6s} | {'it B/A':>6s} {'t B/A':>6s}  notes")
        for path, optimum in models.items():
            name = os.path.basename(path)
            if (args.only and not re.search(args.only, name)) or (args.skip and re.search(args.skip, name)):
                continue
            got = {'a': [], 'b': []}
            for r in range(args.rounds):
                for key in (('a', 'b') if r % 2 == 0 else ('b', 'a')):
                    res = run(builds[key], path, args.settings, args.timeout, work)
                    got[key].append(res)
                    rows.append(dict(model=name, build=key, round=r, **res))
            side, notes, remarks = {}, [], []
            for key in got:
                statuses = sorted({g['status'] for g in got[key]})
                iterations = sorted({g['iterations'] for g in got[key]})
                side[key] = {'status': '/'.join(statuses), 'it': iterations[-1],
                             'wall': statistics.median(g['wall'] for g in got[key]),
                             'rss': max(g['rss'] for g in got[key]), 'obj': got[key][0]['objective']}
                if len(statuses) > 1:
                    notes.append(f"{key.upper()} ends {'/'.join(statuses)}")
                if len(iterations) > 1:
                    # The centrality correctors are chosen by measured times: small models vary.
                    (notes if key == 'b' and args.same_iterations else remarks).append(
                        f"{key.upper()} varies: {'/'.join(map(str, iterations))} iterations")
                times[key].append(side[key]['wall'])
            a, b = side['a'], side['b']
            it_ratio = b['it'] / a['it'] if a['it'] else (1.0 if not b['it'] else float('inf'))
            t_ratio = b['wall'] / a['wall'] if a['wall'] > 0 else float('inf')
            if a['status'] != b['status']:
                notes.append('status differs')
            if a['status'] == b['status'] == 'OPTIMAL' and relative(a['obj'], b['obj']) > 1e-6:
                notes.append(f"objectives differ by {relative(a['obj'], b['obj']):.1e}")
            # A table value that A does not reach either (HUES-MOD's) is not B's to meet.
            if (optimum is not None and b['status'] == 'OPTIMAL' and relative(b['obj'], optimum) > 1e-6 and
                    relative(a['obj'], optimum) <= 1e-6):
                notes.append(f"B misses the optimum by {relative(b['obj'], optimum):.1e}")
            if it_ratio > args.limit:
                notes.append('iterations')
            if t_ratio > args.limit and b['wall'] - a['wall'] > args.slack:
                notes.append('time')
            if notes:
                marked.append(name)
            print(f"{name:16s} {a['status']:>11s} {a['it']:4d} {a['wall']:8.3f} {a['rss']:6.0f} | {b['status']:>11s} "
                  f"{b['it']:4d} {b['wall']:8.3f} {b['rss']:6.0f} | {it_ratio:6.2f} {t_ratio:6.2f}  "
                  f"{'; '.join(notes + [f'({r})' for r in remarks])}",
                  flush=True)
    print(f"{len(times['a'])} models, {len(marked)} marked{': ' + ', '.join(marked) if marked else ''}")
    print(f"shifted geometric mean of the median times (shift 1 s): A {sgm(times['a']):.4f} s, "
          f"B {sgm(times['b']):.4f} s, B/A {sgm(times['b']) / sgm(times['a']):.3f}")
    if args.csv:
        with open(args.csv, 'w', newline='') as h:
            out = csv.DictWriter(h, fieldnames=['model', 'build', 'round', 'status', 'iterations', 'objective', 'wall',
                                                'rss'])
            out.writeheader()
            out.writerows(rows)
    return 1 if marked else 0


if __name__ == '__main__':
    sys.exit(main())
