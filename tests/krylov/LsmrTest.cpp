// LSMR driven as a host drives it: exit flags and their texts, the host-test protocol,
// the Kolm step and release entries, and agreement with LAPACK's dgelsd on full-rank,
// rank-deficient and damped problems.
#include <gtest/gtest.h>
#include <lapacke.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "ipm/algebra/MathLibrary.h"
#include "krylov/Krylov.h"
#include "krylov/KrylovTestSupport.h"
#include "supernodal/Kolm.h"

using namespace Tarvo;
using krylovtest::relativeError;

namespace {

LsmrOptions quietOptions() {
    LsmrOptions o;
    KOLM_LSMR_DEFAULT_OPTIONS(&o);
    o.out_unit = -1;
    o.err_unit = -1;
    return o;
}

// A dense m x n matrix (column-major) serving the products LSMR asks for.
struct Dense {
    int32_t m, n;
    std::vector<double> a;
    double at(int32_t i, int32_t j) const { return a[size_t(j) * size_t(m) + size_t(i)]; }

    // Serves one request of LSMR on u and v.
    void serve(int32_t action, std::vector<double>& u, std::vector<double>& v) const {
        if (action == 1)
            for (int32_t j = 0; j < n; ++j)
                for (int32_t i = 0; i < m; ++i) v[size_t(j)] += at(i, j) * u[size_t(i)];
        if (action == 2)
            for (int32_t j = 0; j < n; ++j)
                for (int32_t i = 0; i < m; ++i) u[size_t(i)] += at(i, j) * v[size_t(j)];
    }

    // Runs a whole solve; counts the host tests and answers them with hostFlag.
    std::vector<double> solve(std::vector<double> b, const LsmrOptions& o, LsmrInform& inf, LsmrState& state,
                              const double* damp = nullptr, int* hostTests = nullptr, int32_t hostFlag = 0) const {
        std::vector<double> u = b;
        std::vector<double> v(static_cast<size_t>(n), 0.0), y(static_cast<size_t>(n), 0.0);
        int32_t action = 0;
        do {
            lsmrSolve(action, m, n, u.data(), v.data(), y.data(), state, o, inf, damp);
            serve(action, u, v);
            if (action == 3) {
                if (hostTests) ++*hostTests;
                inf.flag = hostFlag;
            }
        } while (action != 0);
        return y;
    }
};

// The minimum-norm least-squares solution by dgelsd (of [A; damp I] when damped).
std::vector<double> dgelsd(const Dense& d, const std::vector<double>& b, double damp = 0.0) {
    const BlasThreadGuard oneThread(1);  // small dense kernels: no threads to wait for
    const int32_t rows = damp > 0 ? d.m + d.n : d.m, n = d.n;
    const int32_t ldb = std::max(rows, n);
    std::vector<double> a(size_t(rows) * size_t(n), 0.0), rhs(size_t(ldb), 0.0), s(size_t(std::min(rows, n)));
    for (int32_t j = 0; j < n; ++j) {
        for (int32_t i = 0; i < d.m; ++i) a[size_t(j) * rows + i] = d.at(i, j);
        if (damp > 0) a[size_t(j) * rows + d.m + j] = damp;
    }
    std::copy(b.begin(), b.end(), rhs.begin());
    lapack_int rank = 0;
    EXPECT_EQ(LAPACKE_dgelsd(LAPACK_COL_MAJOR, rows, n, 1, a.data(), rows, rhs.data(), ldb, s.data(), 1e-10, &rank), 0);
    rhs.resize(size_t(n));
    return rhs;
}

Dense randomMatrix(int32_t m, int32_t n, int32_t rank, unsigned seed) {
    std::mt19937 rng(seed);
    std::normal_distribution<double> g;
    Dense d{m, n, std::vector<double>(size_t(m) * size_t(n), 0.0)};
    // Sum of `rank` outer products: rank-deficient when rank < min(m, n).
    for (int32_t r = 0; r < rank; ++r) {
        std::vector<double> p(static_cast<size_t>(m)), q(static_cast<size_t>(n));
        for (double& x : p) x = g(rng);
        for (double& x : q) x = g(rng);
        for (int32_t j = 0; j < n; ++j)
            for (int32_t i = 0; i < m; ++i) d.a[size_t(j) * m + i] += p[size_t(i)] * q[size_t(j)];
    }
    return d;
}

}  // namespace

TEST(Lsmr, DefaultOptions) {
    LsmrOptions o;
    KOLM_LSMR_DEFAULT_OPTIONS(&o);
    EXPECT_EQ(o.tol_a, std::ldexp(1.0, -26));
    EXPECT_EQ(o.tol_b, std::ldexp(1.0, -26));
    EXPECT_EQ(o.cond_limit, 6710886.4);
    EXPECT_EQ(o.print_mode, 3);
    EXPECT_EQ(o.iter_limit, -1);
    EXPECT_EQ(o.pause_steps, -1);
    EXPECT_EQ(o.local_vectors, 0);
    EXPECT_EQ(o.lsmr_opt_9, 20);
    EXPECT_EQ(o.lsmr_opt_10, 10);
    EXPECT_EQ(o.out_unit, 6);
    EXPECT_EQ(o.err_unit, 6);
}

TEST(Lsmr, ZeroRightHandSideIsExact) {
    LsmrOptions o;
    KOLM_LSMR_DEFAULT_OPTIONS(&o);
    Dense d{3, 2, {1, 0, 1, 0, 1, 1}};
    LsmrInform inf;
    LsmrState state;
    testing::internal::CaptureStdout();
    const std::vector<double> y = d.solve({0, 0, 0}, o, inf, state);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(inf.flag, 0);
    EXPECT_EQ(inf.itn, 0);
    EXPECT_EQ(inf.normAP, -1.0);
    EXPECT_EQ(inf.condAP, -1.0);
    EXPECT_EQ(y, std::vector<double>({0, 0}));
    EXPECT_NE(out.find(" Enter LSMR.       Least-squares solution of  Ax = b"), std::string::npos) << out;
    EXPECT_NE(out.find(" The matrix  A  has      3 rows   and      2 columns"), std::string::npos) << out;
    EXPECT_NE(out.find(" Exit  LSMR.       The exact solution is  x = 0"), std::string::npos) << out;
}

TEST(Lsmr, OutOfRangeSizes) {
    LsmrOptions o;
    KOLM_LSMR_DEFAULT_OPTIONS(&o);
    o.out_unit = -1;
    LsmrInform inf;
    LsmrState state;
    double u = 1, v = 0, y = 0;
    int32_t action = 0;
    testing::internal::CaptureStdout();
    lsmrSolve(action, 0, 1, &u, &v, &y, state, o, inf, nullptr);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(action, 0);
    EXPECT_EQ(inf.flag, 10);
    EXPECT_EQ(out, lsmrMessage(10) + "\n");
    EXPECT_EQ(lsmrMessage(10).size(), 54u);
    EXPECT_EQ(lsmrMessage(42).substr(0, 17), "Unknown exit flag");
}

TEST(Lsmr, SmallLeastSquaresAndNoChangeAfterTheEnd) {
    Dense d{3, 2, {1, 0, 1, 0, 1, 1}};
    LsmrInform inf;
    LsmrState state;
    std::vector<double> u = {1, 1, 1}, v(2), y(2);
    int32_t action = 0;
    const LsmrOptions o = quietOptions();
    do {
        lsmrSolve(action, 3, 2, u.data(), v.data(), y.data(), state, o, inf, nullptr);
        d.serve(action, u, v);
    } while (action != 0);
    EXPECT_GE(inf.flag, 1);
    EXPECT_LE(inf.flag, 2);
    EXPECT_NEAR(y[0], 2.0 / 3.0, 1e-8);
    EXPECT_NEAR(y[1], 2.0 / 3.0, 1e-8);
    const LsmrInform before = inf;
    const std::vector<double> yBefore = y, uBefore = u;
    action = 1;
    lsmrSolve(action, 3, 2, u.data(), v.data(), y.data(), state, o, inf, nullptr);
    EXPECT_EQ(action, 0);
    EXPECT_EQ(y, yBefore);
    EXPECT_EQ(u, uBefore);
    EXPECT_EQ(inf.itn, before.itn);
    EXPECT_EQ(inf.flag, before.flag);
}

TEST(Lsmr, HostTestsInModeTwo) {
    const Dense d = randomMatrix(30, 20, 20, 3);
    LsmrOptions o = quietOptions();
    o.print_mode = 2;
    o.pause_steps = 4;
    o.out_unit = 6;
    LsmrInform inf;
    LsmrState state;
    int tests = 0;
    testing::internal::CaptureStdout();
    d.solve(std::vector<double>(30, 1.0), o, inf, state, nullptr, &tests, 1);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(tests, 1);
    EXPECT_EQ(inf.itn, 4);
    EXPECT_EQ(inf.flag, 1);
    EXPECT_NE(out.find(" Exit  LSMR.       Ax - b is small enough, given atol, btol"), std::string::npos) << out;
    EXPECT_NE(out.find("   Itn       y(1)            norm r       P'A'r    norm AP   cond AP"), std::string::npos) << out;
    // Left alone, the host tests come every pause_steps iterations until the limit.
    o.out_unit = -1;
    o.iter_limit = 10;
    tests = 0;
    d.solve(std::vector<double>(30, 1.0), o, inf, state, nullptr, &tests, 0);
    EXPECT_EQ(tests, 2);
    EXPECT_EQ(inf.flag, 7);
    EXPECT_EQ(inf.itn, 10);
}

TEST(Lsmr, NoPeriodicLinesWhenLineEveryIsNotPositive) {
    const Dense d = randomMatrix(30, 20, 20, 5);
    LsmrOptions o = quietOptions();
    o.out_unit = 6;
    o.lsmr_opt_10 = 0;
    o.iter_limit = 8;
    o.tol_a = o.tol_b = 0.0;
    o.cond_limit = 0.0;
    LsmrInform inf;
    LsmrState state;
    testing::internal::CaptureStdout();
    d.solve(std::vector<double>(30, 1.0), o, inf, state);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(inf.flag, 7);
    // Iteration 0 and the last one only.
    EXPECT_NE(out.find("\n     0"), std::string::npos) << out;
    EXPECT_EQ(out.find("\n     3"), std::string::npos) << out;
    EXPECT_NE(out.find("\n     8"), std::string::npos) << out;
}

TEST(Lsmr, AgreesWithDgelsd) {
    struct Case {
        int32_t m, n, rank;
        double damp;
        int32_t local;
    };
    for (const Case c : {Case{40, 25, 25, 0.0, 0}, Case{25, 40, 25, 0.0, 5}, Case{40, 30, 12, 0.0, 0},
                         Case{40, 30, 30, 0.7, 0}, Case{30, 40, 10, 0.3, 3}}) {
        const Dense d = randomMatrix(c.m, c.n, c.rank, unsigned(c.m * 100 + c.rank));
        std::mt19937 rng(11);
        std::normal_distribution<double> g;
        std::vector<double> b(static_cast<size_t>(c.m));
        for (double& x : b) x = g(rng);
        LsmrOptions o = quietOptions();
        o.tol_a = o.tol_b = 1e-15;
        o.cond_limit = 1e20;
        o.local_vectors = c.local;
        o.iter_limit = 2000;
        LsmrInform inf;
        LsmrState state;
        const std::vector<double> y = d.solve(b, o, inf, state, c.damp > 0 ? &c.damp : nullptr);
        std::vector<double> bb = b;
        if (c.damp > 0) bb.resize(size_t(c.m + c.n), 0.0);
        EXPECT_LT(relativeError(y, dgelsd(d, bb, c.damp)), 1e-8)
            << c.m << "x" << c.n << " rank " << c.rank << " damp " << c.damp << " flag " << inf.flag;
        int32_t stat = -1;
        lsmrFreeWorkspace(state, stat);
        EXPECT_EQ(stat, 0);
    }
}

TEST(Lsmr, KolmEntriesStepAndRelease) {
    registerKrylovSolvers();
    EXPECT_EQ(KOLM_LSMR_FREE(nullptr), 0);
    void* handle = nullptr;
    EXPECT_EQ(KOLM_LSMR_FREE(&handle), 0);
    Dense d{3, 2, {1, 0, 1, 0, 1, 1}};
    std::vector<double> u = {1, 1, 1}, v(2), y(2);
    const LsmrOptions o = quietOptions();
    LsmrInform inf;
    int32_t action = 0;
    do {
        KOLM_LSMR_SOLVE(&action, 3, 2, u.data(), v.data(), y.data(), &handle, &o, &inf, nullptr);
        d.serve(action, u, v);
    } while (action != 0);
    ASSERT_NE(handle, nullptr);
    EXPECT_NEAR(y[0], 2.0 / 3.0, 1e-8);
    EXPECT_EQ(KOLM_LSMR_FREE(&handle), 0);
    EXPECT_EQ(handle, nullptr);
}
