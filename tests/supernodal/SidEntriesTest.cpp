// The indefinite entries: saddle-point systems, index bases, the status kept in the state
// and the codes of the entries.
#include <gtest/gtest.h>

#include "supernodal/KolmMemory.h"
#include "supernodal/KolmStop.h"
#include "supernodal/SidTestSupport.h"

using namespace kolmtest;

namespace {

// [[H, A'], [A, 0]]: H = diag(2, 3, 4, 5), A 2 x 4; rows 5 and 6 have explicit zero
// diagonals.
Lower saddlePoint() {
    return fromEntries(6, {{{1, 1}, 2.0},
                           {{5, 1}, 1.0},
                           {{6, 1}, 1.0},
                           {{2, 2}, 3.0},
                           {{5, 2}, -1.0},
                           {{3, 3}, 4.0},
                           {{6, 3}, 2.0},
                           {{4, 4}, 5.0},
                           {{5, 4}, 1.0},
                           {{6, 4}, -1.0},
                           {{5, 5}, 0.0},
                           {{6, 6}, 0.0}});
}

TEST(SidEntries, SaddlePointSolvesInEveryEliminationOrder) {
    const Lower a = saddlePoint();
    const std::vector<double> x = {1, -2, 3, 0.5, 0.25, -1};
    const std::vector<double> b = multiply(a, x);
    // Eliminating the constraints first meets zero diagonals: the pivoting takes 2x2 pivots
    // or delays columns, and nothing is perturbed.
    for (std::vector<int32_t> perm : {std::vector<int32_t>{1, 2, 3, 4, 5, 6}, std::vector<int32_t>{3, 4, 5, 6, 1, 2}}) {
        SidRun r(a);
        r.perm = perm;
        ASSERT_EQ(r.analyze(), 0);
        ASSERT_EQ(r.factorize(), 0);
        EXPECT_EQ(r.info.num_perturbed, 0);
        EXPECT_EQ(r.info.rank, 6);
        EXPECT_EQ(r.info.num_negative, 2);
        std::vector<double> y = b;
        ASSERT_EQ(r.solve(y), 0);
        for (size_t i = 0; i < y.size(); ++i) EXPECT_NEAR(y[i], x[i], 1e-12) << i;
    }
}

TEST(SidEntries, ZeroBasedCallersGetAZeroBasedRefinedOrder) {
    const Lower a = shiftedLaplacian(5, 5, 1.0);
    SidRun one(a);
    ASSERT_EQ(one.analyze(), 0);
    // The same pattern 0-based.
    std::vector<int32_t> cp(a.colptr), ri(a.rowind), perm(size_t(a.n));
    for (int32_t& v : cp) --v;
    for (int32_t& v : ri) --v;
    for (int i = 0; i < a.n; ++i) perm[size_t(i)] = i;
    KOLM_SID_OPTIONS opt;
    KOLM_SID_DEFAULT_OPTIONS(&opt);
    ASSERT_EQ(opt.one_based, 0);
    void* handle = nullptr;
    KOLM_SID_INFO info{};
    KOLM_SID_ANALYZE(a.n, cp.data(), ri.data(), perm.data(), &handle, &opt, &info);
    ASSERT_EQ(info.flag, 0);
    for (int i = 0; i < a.n; ++i) EXPECT_EQ(perm[size_t(i)] + 1, one.perm[size_t(i)]);
    KOLM_SID_FACTORIZE(a.n, cp.data(), ri.data(), a.values.data(), perm.data(), &handle, &opt, &info);
    ASSERT_EQ(info.flag, 0);
    std::vector<double> x(size_t(a.n), 1.0), b = multiply(a, x);
    KOLM_SID_SOLVE(0, 1, a.n, b.data(), perm.data(), &handle, &opt, &info);
    ASSERT_EQ(info.flag, 0);
    for (double v : b) EXPECT_NEAR(v, 1.0, 1e-12);
    KOLM_SID_FREE(&handle, &opt);
    EXPECT_EQ(handle, nullptr);
}

TEST(SidEntries, FailedAnalysesStayRefused) {
    const Lower a = saddlePoint();
    {
        SidRun r(a);
        r.perm = {1, 1, 2, 3, 4, 5};
        EXPECT_EQ(r.analyze(), -2);
        EXPECT_NE(r.handle, nullptr);  // a live state, which the free clears
        EXPECT_EQ(r.factorize(), -2);
        std::vector<double> x(6, 1.0);
        EXPECT_EQ(r.solve(x), -2);
        KOLM_SID_FREE(&r.handle, &r.opt);
        EXPECT_EQ(r.handle, nullptr);
    }
    {
        // An empty column without accept_singular: -3, and no factor is built from it.
        const Lower e = fromEntries(3, {{{1, 1}, 1.0}, {{3, 3}, 2.0}});
        SidRun r(e);
        r.opt.accept_singular = 0;
        EXPECT_EQ(r.analyze(), -3);
        EXPECT_EQ(r.factorize(), -3);
        EXPECT_EQ(r.info.rank, 0);
        std::vector<double> x(3, 1.0);
        EXPECT_EQ(r.solve(x), -3);
        SidRun accepted(e);
        EXPECT_EQ(accepted.analyze(), 2);
        EXPECT_EQ(accepted.factorize(), 2);
        EXPECT_EQ(accepted.info.rank, 2);
    }
}

TEST(SidEntries, SolveArgumentsAndKeptStatistics) {
    const Lower a = randomKkt(30, 10, 8);
    SidRun r(a);
    ASSERT_EQ(r.analyze(), 0);
    ASSERT_EQ(r.factorize(), 0);
    const KOLM_SID_INFO factored = r.info;
    EXPECT_NE(factored.det_sign, 0);
    std::vector<double> b(size_t(a.n), 1.0), untouched = b;
    EXPECT_EQ(r.solve(b, 1, 5), -6);
    EXPECT_EQ(r.solve(b, 1, -1), -6);
    EXPECT_EQ(r.solve(b, 0, 0), -4);
    EXPECT_EQ(r.solve(b, 1, 0, a.n - 1), -4);
    EXPECT_EQ(b, untouched);
    // Leading dimension above n: the rows beyond n stay as they are.
    const int ld = a.n + 3;
    std::vector<double> wide(size_t(ld) * 2, 9.0), x0(size_t(a.n), 1.0), rhs = multiply(a, x0);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < a.n; ++i) wide[size_t(c * ld + i)] = rhs[size_t(i)];
    ASSERT_EQ(r.solve(wide, 2, 0, ld), 0);
    for (int c = 0; c < 2; ++c) {
        for (int i = 0; i < a.n; ++i) EXPECT_NEAR(wide[size_t(c * ld + i)], 1.0, 1e-10);
        for (int i = a.n; i < ld; ++i) EXPECT_EQ(wide[size_t(c * ld + i)], 9.0);
    }
    // After a solve the determinant and the unstable count read 0; the kept fields repeat.
    EXPECT_EQ(r.info.log_det, 0.0);
    EXPECT_EQ(r.info.det_sign, 0);
    EXPECT_EQ(r.info.num_unstable, 0);
    EXPECT_EQ(r.info.num_negative, factored.num_negative);
    EXPECT_EQ(r.info.nnz_factor, factored.nnz_factor);
    EXPECT_EQ(r.info.num_2x2, factored.num_2x2);
    EXPECT_EQ(r.info.rank, factored.rank);
    EXPECT_EQ(r.info.min_pivot, factored.min_pivot);
}

TEST(SidEntries, StaticPivotBelowTheSmallPivotIsRefused) {
    const Lower a = saddlePoint();
    SidRun r(a);
    ASSERT_EQ(r.analyze(), 0);
    r.opt.small_pivot = 1e-20;
    r.opt.static_pivot = 1e-30;
    EXPECT_EQ(r.factorize(), -7);
    r.opt.static_pivot = 1e-10;
    EXPECT_EQ(r.factorize(), 0);
    // A solve without a state is refused, never a crash.
    SidRun none(a);
    std::vector<double> x(6, 1.0);
    EXPECT_LT(none.solve(x), 0);
}

TEST(SidEntries, FactorizeAndSolveStoresTheStatusItReturns) {
    const Lower a = saddlePoint();
    SidRun r(a);
    ASSERT_EQ(r.analyze(), 0);
    std::vector<double> x = multiply(a, std::vector<double>(6, 1.0));
    for (int parallel : {1, 0}) {
        r.opt.parallel = parallel;
        KOLM_SID_FACTORIZE_AND_SOLVE(a.n, a.colptr.data(), a.rowind.data(), a.values.data(), r.perm.data(),
                                     &r.handle, &r.opt, &r.info, 1, a.n, x.data());
        ASSERT_EQ(r.info.flag, 0);
        for (double v : x) EXPECT_NEAR(v, 1.0, 1e-12);
        // An early return (nrhs 0) is what later solves report, not a leftover marker.
        KOLM_SID_FACTORIZE_AND_SOLVE(a.n, a.colptr.data(), a.rowind.data(), a.values.data(), r.perm.data(),
                                     &r.handle, &r.opt, &r.info, 0, a.n, x.data());
        EXPECT_EQ(r.info.flag, -4);
        EXPECT_EQ(r.solve(x), -4);
        ASSERT_EQ(r.factorize(), 0);
        x = multiply(a, std::vector<double>(6, 1.0));
    }
}

TEST(SidEntries, OwnAllocationFailuresAreReported) {
    const Lower a = saddlePoint();
    std::vector<int32_t> cp(a.colptr), ri(a.rowind), perm = {0, 1, 2, 3, 4, 5};
    for (int32_t& v : cp) --v;
    for (int32_t& v : ri) --v;
    KOLM_SID_OPTIONS opt;
    KOLM_SID_DEFAULT_OPTIONS(&opt);
    for (int k : {1, 2, 3}) {  // the state record, then the 1-based copies
        void* handle = nullptr;
        KOLM_SID_INFO info{};
        Tarvo::Kolm::injectAllocationFailure(k);
        KOLM_SID_ANALYZE(a.n, cp.data(), ri.data(), perm.data(), &handle, &opt, &info);
        Tarvo::Kolm::injectAllocationFailure(0);
        EXPECT_EQ(info.flag, -1) << k;
        EXPECT_EQ(info.stat, Tarvo::Kolm::kAllocFailed) << k;
        EXPECT_EQ(handle != nullptr, k > 1);
        KOLM_SID_FREE(&handle, &opt);
    }
}

}  // namespace

// A stop request seen between jobs ends the factorisation with kKolmStopped, and the solve
// refuses that factor; the next factorisation without a request runs as usual.
TEST(SidEntries, StopProbeEndsTheFactorisation) {
    const Lower a = shiftedLaplacian(12, 12, 1.0);
    SidRun r(a);
    ASSERT_EQ(r.analyze(), 0);
    int calls = 0;
    {
        Tarvo::Kolm::ScopedStopProbe stop([](const void* c) { return ++*static_cast<int*>(const_cast<void*>(c)) >= 2; },
                                          &calls);
        EXPECT_EQ(r.factorize(), Tarvo::Kolm::kKolmStopped);
    }
    EXPECT_GE(calls, 2);
    std::vector<double> x(size_t(a.n), 1.0), b = multiply(a, x);
    EXPECT_LT(r.solve(b), 0);
    ASSERT_EQ(r.factorize(), 0);
    b = multiply(a, x);
    ASSERT_EQ(r.solve(b), 0);
    for (double v : b) EXPECT_NEAR(v, 1.0, 1e-12);
}
