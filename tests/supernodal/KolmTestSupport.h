#pragma once
// Small symmetric test matrices for the Kolm solver, as 1-based lower triangles in
// compressed-column form, and dense helpers to check factors and solutions.
#include <omp.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <future>
#include <map>
#include <random>
#include <thread>
#include <vector>

#include "supernodal/KolmMatrix.h"

namespace kolmtest {

struct Lower {
    int n = 0;
    std::vector<int32_t> colptr{1};  // 1-based, n+1 entries
    std::vector<int32_t> rowind;     // 1-based rows, each at least its column
    std::vector<double> values;
    int64_t nnz() const { return int64_t(rowind.size()); }
};

// Builds a lower triangle from entries (row, col, value), rows >= cols, any order; each
// column's rows ascending.
inline Lower fromEntries(int n, std::map<std::pair<int, int>, double> entries) {
    Lower a;
    a.n = n;
    a.colptr.assign(size_t(n) + 1, 0);
    std::vector<std::vector<std::pair<int, double>>> cols(size_t(n) + 1);
    for (auto& [rc, v] : entries) cols[size_t(rc.second)].push_back({rc.first, v});
    a.colptr[0] = 1;
    for (int j = 1; j <= n; ++j) {
        std::sort(cols[size_t(j)].begin(), cols[size_t(j)].end());
        for (auto& [r, v] : cols[size_t(j)]) {
            a.rowind.push_back(r);
            a.values.push_back(v);
        }
        a.colptr[size_t(j)] = int32_t(a.rowind.size()) + 1;
    }
    return a;
}

// 5-point (2-D) or 7-point (3-D) Laplacian of an nx x ny x nz grid, plus `shift` on the
// diagonal.
inline Lower laplacian(int nx, int ny, int nz = 1, double shift = 0.0) {
    const int n = nx * ny * nz;
    std::map<std::pair<int, int>, double> e;
    auto id = [&](int x, int y, int z) { return 1 + x + nx * (y + ny * z); };
    for (int z = 0; z < nz; ++z)
        for (int y = 0; y < ny; ++y)
            for (int x = 0; x < nx; ++x) {
                const int i = id(x, y, z);
                e[{i, i}] = (nz > 1 ? 6.0 : 4.0) + shift;
                if (x + 1 < nx) e[{id(x + 1, y, z), i}] = -1.0;
                if (y + 1 < ny) e[{id(x, y + 1, z), i}] = -1.0;
                if (z + 1 < nz) e[{id(x, y, z + 1), i}] = -1.0;
            }
    return fromEntries(n, e);
}

inline Lower tridiagonal(int n) {
    std::map<std::pair<int, int>, double> e;
    for (int i = 1; i <= n; ++i) {
        e[{i, i}] = 2.0;
        if (i < n) e[{i + 1, i}] = -1.0;
    }
    return fromEntries(n, e);
}

inline Lower dense(int n) {
    std::map<std::pair<int, int>, double> e;
    for (int j = 1; j <= n; ++j)
        for (int i = j; i <= n; ++i) e[{i, j}] = i == j ? double(n) + 1.0 : 1.0 / (i + j);
    return fromEntries(n, e);
}

// Random sparse B*B^T + I with B of n x m, about `perColumn` entries per column of B.
inline Lower randomBBt(int n, int m, int perColumn, unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> row(1, n);
    std::uniform_real_distribution<double> val(-1.0, 1.0);
    std::map<std::pair<int, int>, double> e;
    for (int i = 1; i <= n; ++i) e[{i, i}] = 1.0;
    for (int c = 0; c < m; ++c) {
        std::map<int, double> col;
        for (int k = 0; k < perColumn; ++k) col[row(rng)] = val(rng);
        for (auto& [i, vi] : col)
            for (auto& [j, vj] : col)
                if (i >= j) e[{i, j}] += vi * vj;
    }
    return fromEntries(n, e);
}

// y = A x for the symmetric matrix given by its lower triangle (0-based vectors).
inline std::vector<double> multiply(const Lower& a, const std::vector<double>& x) {
    std::vector<double> y(size_t(a.n), 0.0);
    Tarvo::Kolm::symmetricTriangleProduct(a.n, a.colptr.data(), a.rowind.data(), a.values.data(),
                                          x.data(), y.data());
    return y;
}

inline double norm2(const std::vector<double>& v) {
    double s = 0.0;
    for (double x : v) s += x * x;
    return std::sqrt(s);
}

inline double relativeResidual(const Lower& a, const std::vector<double>& x,
                               const std::vector<double>& b) {
    std::vector<double> r = multiply(a, x);
    for (size_t i = 0; i < r.size(); ++i) r[i] -= b[i];
    return norm2(r) / std::max(norm2(b), 1e-300);
}

inline std::vector<int32_t> identityPerm(int n) {
    auto p = std::vector<int32_t>(size_t(n));
    for (int i = 0; i < n; ++i) p[size_t(i)] = i + 1;
    return p;
}

// Runs fn with the OpenMP thread count set to `threads` for this thread, restoring it.
template <class Fn>
auto withThreads(int threads, Fn fn) {
    const int saved = omp_get_max_threads();
    omp_set_num_threads(threads);
    struct Restore {
        int saved;
        ~Restore() { omp_set_num_threads(saved); }
    } restore{saved};
    return fn();
}

// Runs fn on a separate thread and reports whether it ended within `seconds`. A run that hangs
// still holds the caller's objects, so the test program ends at once with a message (the
// test fails) instead of blocking or letting the run read objects that have gone.
inline bool finishesWithin(double seconds, std::function<void()> fn) {
    auto task = std::make_shared<std::packaged_task<void()>>(std::move(fn));
    std::future<void> done = task->get_future();
    std::thread([task] { (*task)(); }).detach();
    if (done.wait_for(std::chrono::duration<double>(seconds)) != std::future_status::ready) {
        std::fprintf(stderr, "a run did not end within %g s: it hangs\n", seconds);
        std::fflush(stderr);
        std::_Exit(1);
    }
    done.get();
    return true;
}

}  // namespace kolmtest
