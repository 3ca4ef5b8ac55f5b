#!/usr/bin/env python3
"""Writes the MAX-CUT relaxation of a random graph in SDPA sparse format (.dat-s), the way
the SDPLIB maxG files are laid out: one dense block of order n, m = n constraints X_ii = 1 (b
all ones) and F0 = L/4, L the weighted Laplacian (SDPA's dual: max <L/4, Y>).

  maxcut_sdpa.py ORDER OUTPUT [--degree D] [--seed S] [--signed]

Edges: round(ORDER * D / 2) distinct pairs drawn uniformly (default D = 5, the density of
the larger graphs of the G set), weight 1, or +-1 with --signed. The same seed gives the
same file.
"""
import argparse
import random


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("order", type=int)
    ap.add_argument("output")
    ap.add_argument("--degree", type=float, default=5.0)
    ap.add_argument("--seed", type=int, default=1)
    ap.add_argument("--signed", action="store_true")
    a = ap.parse_args()
    n = a.order
    rng = random.Random(a.seed)
    want = min(int(round(n * a.degree / 2)), n * (n - 1) // 2)
    edges = {}
    while len(edges) < want:
        i, j = rng.randrange(n), rng.randrange(n)
        if i == j:
            continue
        key = (min(i, j), max(i, j))
        if key in edges:
            continue
        edges[key] = rng.choice((-1.0, 1.0)) if a.signed else 1.0
    degree = [0.0] * n
    for (i, j), w in edges.items():
        degree[i] += w
        degree[j] += w
    with open(a.output, "w") as f:
        f.write(f"{n}\n1\n{n}\n")
        f.write(" ".join("1.00" for _ in range(n)) + "\n")
        # F0 = L/4: off-diagonal -w/4, diagonal degree/4.
        rows = [(i, i, degree[i] / 4.0) for i in range(n) if degree[i] != 0.0]
        rows += [(i, j, -w / 4.0) for (i, j), w in edges.items()]
        rows.sort()
        for i, j, v in rows:
            f.write(f"0 1 {i + 1} {j + 1} {v:.2f}\n")
        for k in range(n):
            f.write(f"{k + 1} 1 {k + 1} {k + 1} 1.00\n")


if __name__ == "__main__":
    main()
