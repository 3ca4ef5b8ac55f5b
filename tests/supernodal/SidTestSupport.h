#pragma once
// Helpers of the indefinite solver's tests: indefinite test matrices, dense references
// from LAPACK (inertia by dsyev, sign and log|det| by dsytrf), and a run of the C entries.
#include <gtest/gtest.h>
#include <lapacke.h>

#include <cmath>
#include <vector>

#include "supernodal/Kolm.h"
#include "supernodal/KolmTestSupport.h"
#include "supernodal/sid/SidFactor.h"

namespace kolmtest {

inline std::vector<double> toDense(const Lower& a) {
    std::vector<double> d(size_t(a.n) * a.n, 0.0);
    for (int j = 1; j <= a.n; ++j)
        for (int k = a.colptr[size_t(j - 1)]; k < a.colptr[size_t(j)]; ++k) {
            const int i = a.rowind[size_t(k - 1)];
            d[size_t(i - 1) + size_t(j - 1) * a.n] = d[size_t(j - 1) + size_t(i - 1) * a.n] =
                a.values[size_t(k - 1)];
        }
    return d;
}

struct DenseReference {
    int negative = 0, zero = 0;  // eigenvalues below -tol and within tol
    int sign = 0;
    double logAbsDet = 0.0;
};

// Computed on one thread: the tests stay quick on a busy machine.
inline DenseReference denseReference(const Lower& a) {
    return withThreads(1, [&] {
    DenseReference r;
    const int n = a.n;
    std::vector<double> d = toDense(a), w(static_cast<size_t>(n));
    LAPACKE_dsyev(LAPACK_COL_MAJOR, 'N', 'L', n, d.data(), n, w.data());
    double big = 0.0;
    for (double x : w) big = std::max(big, std::fabs(x));
    for (double x : w) {
        if (std::fabs(x) <= 1e-10 * std::max(big, 1.0))
            ++r.zero;
        else if (x < 0)
            ++r.negative;
    }
    d = toDense(a);
    std::vector<lapack_int> ipiv(static_cast<size_t>(n));
    LAPACKE_dsytrf(LAPACK_COL_MAJOR, 'L', n, d.data(), n, ipiv.data());
    r.sign = 1;
    for (int k = 0; k < n;) {
        auto A = [&](int i, int j) { return d[size_t(i) + size_t(j) * n]; };
        double det;
        if (ipiv[size_t(k)] > 0) {
            det = A(k, k);
            k += 1;
        } else {
            det = A(k, k) * A(k + 1, k + 1) - A(k + 1, k) * A(k + 1, k);
            k += 2;
        }
        if (det == 0.0) r.sign = 0;
        if (det < 0) r.sign = -r.sign;
        r.logAbsDet += std::log(std::fabs(det));
    }
    if (r.sign == 0) r.logAbsDet = 0.0;
    return r;
    });
}

// A 2-D Laplacian with -shift on the diagonal: indefinite for shifts inside its spectrum.
inline Lower shiftedLaplacian(int nx, int ny, double shift) { return laplacian(nx, ny, 1, -shift); }

// The lower triangle of [[H, A'], [A, -delta I]] with H a random sparse positive
// definite matrix of order nh and A a random sparse m x nh matrix of full rank.
inline Lower randomKkt(int nh, int m, unsigned seed, double delta = 0.0) {
    Lower h = randomBBt(nh, nh / 2, 3, seed);
    std::map<std::pair<int, int>, double> e;
    for (int j = 1; j <= nh; ++j)
        for (int k = h.colptr[size_t(j - 1)]; k < h.colptr[size_t(j)]; ++k)
            e[{h.rowind[size_t(k - 1)], j}] = h.values[size_t(k - 1)];
    std::mt19937 rng(seed + 7);
    std::uniform_int_distribution<int> col(1, nh);
    std::uniform_real_distribution<double> val(-1.0, 1.0);
    for (int i = 1; i <= m; ++i) {
        e[{nh + i, i}] = 1.0 + std::fabs(val(rng));  // keeps A of full rank
        for (int k = 0; k < 3; ++k) e[{nh + i, col(rng)}] += val(rng);
        e[{nh + i, nh + i}] = -delta;
    }
    return fromEntries(nh + m, e);
}

// [[0, B], [B', 0]] with B a random sparse nonsingular m x m: every pivot is 2x2.
inline Lower zeroDiagonal(int m, unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> col(1, m);
    std::uniform_real_distribution<double> val(-1.0, 1.0);
    std::map<std::pair<int, int>, double> e;
    for (int i = 1; i <= 2 * m; ++i) e[{i, i}] = 0.0;
    for (int i = 1; i <= m; ++i) {
        e[{m + i, i}] = 2.0 + val(rng);
        for (int k = 0; k < 2; ++k) e[{m + i, col(rng)}] += 0.3 * val(rng);
    }
    return fromEntries(2 * m, e);
}

// Analysis, factorisation and solves through the C entries (1-based arrays).
struct SidRun {
    void* handle = nullptr;
    KOLM_SID_OPTIONS opt;
    KOLM_SID_INFO info{};
    std::vector<int32_t> perm;
    const Lower* a = nullptr;

    explicit SidRun(const Lower& m) : a(&m) {
        KOLM_SID_DEFAULT_OPTIONS(&opt);
        opt.one_based = 1;
        perm = identityPerm(m.n);
    }
    ~SidRun() { KOLM_SID_FREE(&handle, &opt); }
    SidRun(const SidRun&) = delete;
    SidRun& operator=(const SidRun&) = delete;

    int analyze() {
        KOLM_SID_ANALYZE(a->n, a->colptr.data(), a->rowind.data(), perm.data(), &handle, &opt, &info);
        return info.flag;
    }
    int factorize(const std::vector<double>& values) {
        KOLM_SID_FACTORIZE(a->n, a->colptr.data(), a->rowind.data(), values.data(), perm.data(),
                           &handle, &opt, &info);
        return info.flag;
    }
    int factorize() { return factorize(a->values); }
    int solve(std::vector<double>& b, int nrhs = 1, int job = 0, int ld = -1) {
        KOLM_SID_SOLVE(job, nrhs, ld < 0 ? a->n : ld, b.data(), perm.data(), &handle, &opt, &info);
        return info.flag;
    }
};

// Runs fn at every thread setting of the tests: 1, 2 and 4 threads, and serial mode; the
// small test matrices get a team too.
template <class Fn>
void forEachThreadSetting(Fn fn) {
    const auto saved = Tarvo::Kolm::sid::setTeamThresholds({0, 0});
    struct Restore {
        Tarvo::Kolm::sid::TeamThresholds t;
        ~Restore() { Tarvo::Kolm::sid::setTeamThresholds(t); }
    } restore{saved};
    struct Setting {
        int threads;
        int parallel;
    };
    for (Setting s : {Setting{1, 1}, Setting{2, 1}, Setting{4, 1}, Setting{1, 0}}) {
        SCOPED_TRACE(testing::Message() << s.threads << " threads, parallel " << s.parallel);
        withThreads(s.threads, [&] { fn(s.parallel); });
    }
}

}  // namespace kolmtest
