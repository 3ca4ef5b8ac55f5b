#!/usr/bin/env python3
"""Writes a QP of the CVXQP family of the Maros-Meszaros set in QPS form, from the family's
published formula: n variables within [0.1, 10], m equality rows

    x_i + 2 x_(mod(4i-1, n)+1) + 3 x_(mod(5i-1, n)+1) = 6,        i = 1..m,

and the objective  sum_i i/2 (x_i + x_(mod(2i-1, n)+1) + x_(mod(3i-1, n)+1))^2,  i = 1..n.
CVXQP1 has m = n/2, CVXQP2 m = n/4, CVXQP3 m = 3n/4; the sizes S, M, L are n = 100, 1000,
10000. The shared data set lacks the L problems of CVXQP2 and CVXQP3 (CVXQP3_L: 1.1571111e+08 in the
collection's table); --check compares a generated problem with a file of the set entry by entry.

  cvxqp_family.py CVXQP3_L out.qps
  cvxqp_family.py --check CVXQP3_M path/to/CVXQP3_M.SIF
"""
import os
import sys
import tempfile
from collections import defaultdict

SIZES = {'S': 100, 'M': 1000, 'L': 10000}
ROW_SHARE = {'1': (1, 2), '2': (1, 4), '3': (3, 4)}


def build(name):
    family, size = name[len('CVXQP'):].split('_')
    n = SIZES[size]
    m = n * ROW_SHARE[family][0] // ROW_SHARE[family][1]
    a = defaultdict(float)  # (row, column) -> value, 1-based
    for i in range(1, m + 1):
        for col, v in ((i, 1.0), ((4 * i - 1) % n + 1, 2.0), ((5 * i - 1) % n + 1, 3.0)):
            a[(i, col)] += v
    q = defaultdict(float)  # (row, column) with row <= column -> value of Q (objective 1/2 x'Qx)
    for i in range(1, n + 1):
        terms = defaultdict(float)
        for col in (i, (2 * i - 1) % n + 1, (3 * i - 1) % n + 1):
            terms[col] += 1.0
        for r, u in terms.items():
            for c, w in terms.items():
                if r <= c:
                    q[(r, c)] += i * u * w
    return n, m, a, q


def write(name, path):
    n, m, a, q = build(name)
    col = lambda j: 'C%s' % str(j).rjust(7, '-')
    row = lambda i: 'R%s' % str(i).rjust(7, '-')
    by_column = defaultdict(list)
    for (i, j), v in a.items():
        by_column[j].append((i, v))
    with open(path, 'w') as out:
        out.write('NAME          %s\nROWS\n  N OBJ.FUNC\n' % name)
        for i in range(1, m + 1):
            out.write('  E %s\n' % row(i))
        out.write('COLUMNS\n')
        for j in range(1, n + 1):
            entries = sorted(by_column[j]) or None
            if entries is None:
                out.write('    %-8s  OBJ.FUNC  0.0\n' % col(j))
            for i, v in entries or []:
                out.write('    %-8s  %-8s  %.17g\n' % (col(j), row(i), v))
        out.write('RHS\n')
        for i in range(1, m + 1):
            out.write('    RHS       %-8s  6.0\n' % row(i))
        out.write('BOUNDS\n')
        for j in range(1, n + 1):
            out.write(' LO BOUNDS    %-8s  0.1\n UP BOUNDS    %-8s  10.0\n' % (col(j), col(j)))
        out.write('QUADOBJ\n')
        for (r, c), v in sorted(q.items()):
            out.write('    %-8s  %-8s  %.17g\n' % (col(r), col(c), v))
        out.write('ENDATA\n')


def read(path):
    """The matrix and Q entries of a QPS file of the family: (a, q, rhs, bounds)."""
    a, q, rhs, bounds = {}, {}, {}, {}
    section = None
    for line in open(path):
        if not line.strip() or line.startswith('*'):
            continue
        if not line[0].isspace():
            section = line.split()[0]
            continue
        f = line.split()
        if section == 'COLUMNS':
            for k in range(1, len(f), 2):
                if f[k] != 'OBJ.FUNC':
                    a[(f[k], f[0])] = float(f[k + 1])
        elif section == 'RHS':
            for k in range(1, len(f), 2):
                rhs[f[k]] = float(f[k + 1])
        elif section == 'BOUNDS':
            bounds[(f[0], f[2])] = float(f[3])
        elif section == 'QUADOBJ':
            r, c = sorted((f[0], f[1]), key=lambda s: int(s.strip('C-')))
            q[(r, c)] = float(f[2])
    return a, q, rhs, bounds


def main():
    if len(sys.argv) == 4 and sys.argv[1] == '--check':
        name, path = sys.argv[2], sys.argv[3]
        with tempfile.TemporaryDirectory() as folder:
            generated = os.path.join(folder, name + '.qps')
            write(name, generated)
            got, want = read(generated), read(path)
        same = all(g == w for g, w in zip(got, want))
        print('%s: %s (%d matrix, %d Q entries)' % (name, 'same' if same else 'DIFFERENT', len(want[0]), len(want[1])))
        return 0 if same else 1
    if len(sys.argv) != 3:
        print(__doc__)
        return 2
    write(sys.argv[1], sys.argv[2])
    return 0


if __name__ == '__main__':
    sys.exit(main())
