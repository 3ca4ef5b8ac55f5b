#!/usr/bin/env python3
"""Solves models under address-space limits and sorts the outcomes.

Every model of the table runs in a process of its own under `ulimit -v` of each limit (the
program with solution files off). An outcome is good when the run ends OPTIMAL, or with the
result code -2 and its text "Insufficient memory."; anything else (a numerical failure, an
UNKNOWN status with exit code 0, a crash) is marked BAD. Prints one row per model with the
outcome at each limit, then the count of bad outcomes; exits 1 when there is one.

  memory_limit_sweep.py [--build build] [--data folder] [--limits 256,384,...] [--cores 2-3]
                        [--timeout 300] [--only name,...] [--file KIND:path ...] [name=value ...]

--file adds a model of the given class (LP, QP, SDP) outside the table, such as a QP that
cvxqp_family.py wrote.

The data folder defaults to TARVEX_BENCH_DATA of the environment, else the build's.
"""
import argparse
import os
import re
import resource
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))

# (name, class, path below the shared data folder)
MODELS = [
    ('dfl001', 'LP', 'netlib/dfl001.mps.gz'),
    ('maros-r7', 'LP', 'netlib/maros-r7.mps.gz'),
    ('fit2d', 'LP', 'netlib/fit2d.mps.gz'),
    ('CVXQP1_L', 'QP', 'maros-meszaros/CVXQP1_L.SIF'),
    ('QSHIP08L', 'QP', 'maros-meszaros/QSHIP08L.SIF'),
    ('CONT-100', 'QP', 'maros-meszaros/CONT-100.SIF'),
    ('AUG2DC', 'QP', 'maros-meszaros/AUG2DC.SIF'),
    ('theta3', 'SDP', 'sdplib/theta3.dat-s'),
    ('control6', 'SDP', 'sdplib/control6.dat-s'),
    ('qap5', 'SDP', 'sdplib/qap5.dat-s'),
]


def data_folder(build):
    if os.environ.get('TARVEX_BENCH_DATA'):
        return os.environ['TARVEX_BENCH_DATA']
    with open(os.path.join(build, 'CMakeCache.txt')) as cache:
        for line in cache:
            if line.startswith('TARVEX_BENCH_DATA:'):
                return line.split('=', 1)[1].strip()
    raise SystemExit('no TARVEX_BENCH_DATA in the build folder')


def limit_address_space(megabytes):
    def apply():
        size = megabytes * 1024 * 1024
        resource.setrlimit(resource.RLIMIT_AS, (size, size))
    return apply


def outcome(program, path, megabytes, cores, timeout, settings, env):
    command = ['taskset', '-c', cores, program, path, '-d'] + settings
    try:
        run = subprocess.run(command, env=env, capture_output=True, text=True, timeout=timeout,
                             preexec_fn=limit_address_space(megabytes))
    except subprocess.TimeoutExpired:
        return 'timeout', True
    text = run.stdout + run.stderr
    code = re.search(r'Error\s*:\s*code <(-?\d+)>', text)
    status = re.search(r'Optimizer status\s*:\s*(\S[^\n]*)', text)
    if code:
        value = int(code.group(1))
        good = value == -2 and 'Insufficient memory.' in text
        return 'code %d' % value, not good
    if run.returncode < 0:
        return 'signal %d' % -run.returncode, True
    if status:
        word = status.group(1).strip()
        return word, word != 'OPTIMAL'
    return 'exit %d' % run.returncode, True


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument('--build', default=os.path.join(HERE, '..', 'build'))
    parser.add_argument('--data', default='')
    parser.add_argument('--limits', default='256,384,512,768,1024,1536,2048')
    parser.add_argument('--cores', default='2-3')
    parser.add_argument('--timeout', type=float, default=300)
    parser.add_argument('--only', default='')
    parser.add_argument('--file', action='append', default=[])
    parser.add_argument('settings', nargs='*')
    args = parser.parse_args()
    program = os.path.join(args.build, 'apps', 'tarvex')
    data = args.data or data_folder(args.build)
    env = dict(os.environ, TARVEX_HOME=os.path.join(args.build, 'apps', 'home'))
    limits = [int(v) for v in args.limits.split(',')]
    only = set(filter(None, args.only.split(',')))
    print('%-10s %-4s ' % ('model', 'kind') + ' '.join('%16s' % ('%d MB' % m) for m in limits))
    bad = 0
    extra = [(os.path.splitext(os.path.basename(f.split(':', 1)[1]))[0], f.split(':', 1)[0],
              os.path.abspath(f.split(':', 1)[1])) for f in args.file]
    for name, kind, relative in MODELS + extra:
        if only and name not in only:
            continue
        cells = []
        for megabytes in limits:
            text, wrong = outcome(program, os.path.join(data, relative), megabytes, args.cores, args.timeout,
                                  args.settings, env)
            bad += wrong
            cells.append(('BAD ' if wrong else '') + text)
        print('%-10s %-4s ' % (name, kind) + ' '.join('%16s' % c for c in cells), flush=True)
    print('\n%d bad outcomes' % bad)
    return 1 if bad else 0


if __name__ == '__main__':
    sys.exit(main())
