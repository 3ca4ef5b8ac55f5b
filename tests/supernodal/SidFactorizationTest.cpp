// The indefinite factorisation and solves end to end: inertia, determinant and solutions
// against dense LAPACK references at every thread setting, the warnings and error codes of
// the factorisation, and the solve jobs.
#include <gtest/gtest.h>

#include "supernodal/KolmMemory.h"
#include "supernodal/SidTestSupport.h"

using namespace kolmtest;

namespace {

struct Named {
    const char* name;
    Lower a;
};

std::vector<Named> indefiniteMatrices() {
    return {{"shifted Laplacian", shiftedLaplacian(20, 20, 2.05)},
            {"KKT", randomKkt(200, 100, 5)},
            {"zero diagonal", zeroDiagonal(60, 11)}};
}

TEST(SidFactorization, InertiaDeterminantAndSolutionsMatchDenseReferences) {
    for (const Named& m : indefiniteMatrices()) {
        SCOPED_TRACE(m.name);
        const DenseReference ref = denseReference(m.a);
        ASSERT_EQ(ref.zero, 0);
        std::vector<double> x0(size_t(m.a.n));
        for (int i = 0; i < m.a.n; ++i) x0[size_t(i)] = std::sin(1.0 + i);
        const std::vector<double> b = multiply(m.a, x0);
        std::vector<double> first;
        forEachThreadSetting([&](int parallel) {
            SidRun r(m.a);
            r.opt.parallel = parallel;
            ASSERT_EQ(r.analyze(), 0);
            ASSERT_EQ(r.factorize(), 0);
            EXPECT_EQ(r.info.num_negative, ref.negative);
            EXPECT_EQ(r.info.rank, m.a.n);
            EXPECT_EQ(r.info.det_sign, ref.sign);
            EXPECT_NEAR(r.info.log_det, ref.logAbsDet, 1e-8 * std::max(1.0, std::fabs(ref.logAbsDet)));
            if (std::string(m.name) == "zero diagonal") {
                EXPECT_GT(r.info.num_2x2, 0);
            }
            // Four right-hand sides at once: b, 2b, -b, b + x0.
            std::vector<double> bb;
            for (double s : {1.0, 2.0, -1.0}) for (double v : b) bb.push_back(s * v);
            for (size_t i = 0; i < b.size(); ++i) bb.push_back(b[i] + x0[i]);
            std::vector<double> x1 = b;
            ASSERT_EQ(r.solve(x1), 0);
            EXPECT_LT(relativeResidual(m.a, x1, b), 1e-10);
            ASSERT_EQ(r.solve(bb, 4), 0);
            for (int k = 0; k < 4; ++k) {
                std::vector<double> xk(bb.begin() + k * m.a.n, bb.begin() + (k + 1) * m.a.n);
                std::vector<double> rhs = b;
                for (size_t i = 0; i < rhs.size(); ++i)
                    rhs[i] = k < 3 ? std::vector<double>{1.0, 2.0, -1.0}[size_t(k)] * b[i] : b[i] + x0[i];
                EXPECT_LT(relativeResidual(m.a, xk, rhs), 1e-10) << k;
            }
            if (first.empty())
                first = x1;
            else
                for (size_t i = 0; i < x1.size(); ++i) EXPECT_NEAR(x1[i], first[i], 1e-9 * (1 + std::fabs(first[i])));
        });
    }
}

TEST(SidFactorization, SolveJobsComposeToTheWholeSolve) {
    const Lower a = randomKkt(120, 60, 3);
    forEachThreadSetting([&](int parallel) {
        SidRun r(a);
        r.opt.parallel = parallel;
        ASSERT_EQ(r.analyze(), 0);
        ASSERT_EQ(r.factorize(), 0);
        std::vector<double> b(size_t(a.n));
        for (int i = 0; i < a.n; ++i) b[size_t(i)] = std::cos(0.3 * i);
        std::vector<double> whole = b, split = b, three = b;
        ASSERT_EQ(r.solve(whole, 1, 0), 0);
        ASSERT_EQ(r.solve(split, 1, 1), 0);
        three = split;
        ASSERT_EQ(r.solve(split, 1, 4), 0);
        ASSERT_EQ(r.solve(three, 1, 2), 0);
        ASSERT_EQ(r.solve(three, 1, 3), 0);
        for (size_t i = 0; i < b.size(); ++i) {
            EXPECT_NEAR(split[i], whole[i], 1e-10 * (1 + std::fabs(whole[i])));
            EXPECT_NEAR(three[i], whole[i], 1e-10 * (1 + std::fabs(whole[i])));
        }
    });
}

TEST(SidFactorization, FactorizeAndSolveEqualsFactorizationThenSolve) {
    const Lower a = zeroDiagonal(40, 2);
    std::vector<double> b(size_t(a.n));
    for (int i = 0; i < a.n; ++i) b[size_t(i)] = 1.0 + i % 7;
    forEachThreadSetting([&](int parallel) {
        SidRun r(a), s(a);
        r.opt.parallel = s.opt.parallel = parallel;
        ASSERT_EQ(r.analyze(), 0);
        ASSERT_EQ(s.analyze(), 0);
        ASSERT_EQ(r.factorize(), 0);
        std::vector<double> x = b, y = b;
        ASSERT_EQ(r.solve(x), 0);
        KOLM_SID_FACTORIZE_AND_SOLVE(a.n, a.colptr.data(), a.rowind.data(), a.values.data(), s.perm.data(),
                                     &s.handle, &s.opt, &s.info, 1, a.n, y.data());
        ASSERT_EQ(s.info.flag, 0);
        EXPECT_EQ(s.info.num_negative, r.info.num_negative);
        for (size_t i = 0; i < x.size(); ++i) EXPECT_NEAR(y[i], x[i], 1e-10 * (1 + std::fabs(x[i])));
    });
}

TEST(SidFactorization, NarrowAndWideOuterUpdatesAgree) {
    const Lower a = shiftedLaplacian(16, 16, 1.5);
    std::vector<double> reference;
    for (int width : {100000, 1, 8}) {
        SidRun r(a);
        r.opt.small_update_width = width;
        r.opt.block_size = 16;
        ASSERT_EQ(r.analyze(), 0);
        ASSERT_EQ(r.factorize(), 0);
        std::vector<double> x(size_t(a.n), 1.0);
        ASSERT_EQ(r.solve(x), 0);
        if (reference.empty())
            reference = x;
        else
            for (size_t i = 0; i < x.size(); ++i) EXPECT_NEAR(x[i], reference[i], 1e-13 * (1 + std::fabs(x[i])));
    }
}

TEST(SidFactorization, ZeroRowAndColumnIsAWarningOnlyWhenAccepted) {
    // A zero row and column: stored as explicit zeros (a zero pivot of the factorisation) or
    // not stored at all (an empty column of the analysis).
    for (bool stored : {true, false}) {
        SCOPED_TRACE(stored ? "stored zeros" : "empty column");
        std::map<std::pair<int, int>, double> e;
        const Lower base = shiftedLaplacian(6, 6, 1.0);
        for (int j = 1; j <= base.n; ++j)
            for (int k = base.colptr[size_t(j - 1)]; k < base.colptr[size_t(j)]; ++k) {
                const int i = base.rowind[size_t(k - 1)];
                const bool touches = i == 8 || j == 8;
                if (!touches) e[{i, j}] = base.values[size_t(k - 1)];
                else if (stored) e[{i, j}] = 0.0;
            }
        const Lower a = fromEntries(base.n, e);
        forEachThreadSetting([&](int parallel) {
            SidRun r(a);
            r.opt.parallel = parallel;
            const int analysed = r.analyze();
            ASSERT_EQ(analysed, stored ? 0 : 2);
            ASSERT_EQ(r.factorize(), 2);
            EXPECT_EQ(r.info.rank, a.n - 1);
            EXPECT_EQ(r.info.det_sign, 0);
            EXPECT_EQ(r.info.log_det, 0.0);
            std::vector<double> x(size_t(a.n), 1.0);
            EXPECT_EQ(r.solve(x), 2);  // the factorisation's warning stays
            EXPECT_EQ(r.info.log_det, 0.0);
            EXPECT_EQ(r.info.rank, a.n - 1);

            SidRun refused(a);
            refused.opt.parallel = parallel;
            refused.opt.accept_singular = 0;
            EXPECT_EQ(refused.analyze(), stored ? 0 : -3);
            EXPECT_EQ(refused.factorize(), -3);
            EXPECT_EQ(refused.solve(x), -3);
        });
    }
}

TEST(SidFactorization, JobPoolGrowthAndPivotRatioStart) {
    const Lower a = shiftedLaplacian(12, 12, 1.0);
    {
        // A diagonal matrix seeds every column block at once: the pool of one slot grows.
        std::map<std::pair<int, int>, double> e;
        for (int i = 1; i <= 10; ++i) e[{i, i}] = i % 3 == 0 ? -1.0 * i : 1.0 * i;
        const Lower d = fromEntries(10, e);
        SidRun r(d);
        r.opt.job_pool_size = 1;
        ASSERT_EQ(r.analyze(), 0);
        EXPECT_EQ(r.factorize(), 1);
        EXPECT_GT(r.info.job_pool_used, 1);
        EXPECT_EQ(r.info.num_negative, 3);
        std::vector<double> zeroed = d.values;
        zeroed[4] = 0.0;
        EXPECT_EQ(r.factorize(zeroed), 3);
        EXPECT_EQ(r.info.rank, 9);
    }
    {
        SidRun r(a);
        r.opt.job_pool_size = 0;  // acts as 25000
        ASSERT_EQ(r.analyze(), 0);
        EXPECT_EQ(r.factorize(), 0);
    }
    const Lower diag = fromEntries(3, {{{1, 1}, 1.0}, {{2, 2}, -2.0}, {{3, 3}, 3.0}});
    for (auto [level, start] : {std::pair{2.0, 0.5}, std::pair{-1.0, 0.0}}) {
        SidRun r(diag);
        r.opt.pivot_tol_max = level;
        ASSERT_EQ(r.analyze(), 0);
        ASSERT_EQ(r.factorize(), 0);
        EXPECT_EQ(r.info.min_pivot, start);
        EXPECT_EQ(r.info.num_negative, 1);
    }
}

TEST(SidFactorization, RefactorizingWithNewValuesGivesTheNewInertia) {
    const Lower a = shiftedLaplacian(10, 10, 0.5);
    SidRun r(a);
    ASSERT_EQ(r.analyze(), 0);
    ASSERT_EQ(r.factorize(), 0);
    const int before = r.info.num_negative;
    EXPECT_EQ(before, denseReference(a).negative);
    Lower b = shiftedLaplacian(10, 10, 3.0);
    ASSERT_EQ(b.values.size(), a.values.size());
    ASSERT_EQ(r.factorize(b.values), 0);
    EXPECT_EQ(r.info.num_negative, denseReference(b).negative);
    EXPECT_GT(r.info.num_negative, before);
}

TEST(SidFactorization, ForestSolvesAlikeInParallelAndSerially) {
    // Two independent blocks: two trees of the elimination forest.
    std::map<std::pair<int, int>, double> e;
    const Lower p = shiftedLaplacian(8, 8, 1.0), q = randomKkt(40, 20, 9);
    for (int j = 1; j <= p.n; ++j)
        for (int k = p.colptr[size_t(j - 1)]; k < p.colptr[size_t(j)]; ++k) e[{p.rowind[size_t(k - 1)], j}] = p.values[size_t(k - 1)];
    for (int j = 1; j <= q.n; ++j)
        for (int k = q.colptr[size_t(j - 1)]; k < q.colptr[size_t(j)]; ++k)
            e[{p.n + q.rowind[size_t(k - 1)], p.n + j}] = q.values[size_t(k - 1)];
    const Lower a = fromEntries(p.n + q.n, e);
    std::vector<double> b(size_t(a.n));
    for (int i = 0; i < a.n; ++i) b[size_t(i)] = 1.0 / (1 + i);
    std::vector<double> serial;
    forEachThreadSetting([&](int parallel) {
        SidRun r(a);
        r.opt.parallel = parallel;
        ASSERT_EQ(r.analyze(), 0);
        ASSERT_EQ(r.factorize(), 0);
        std::vector<double> x = b;
        ASSERT_EQ(r.solve(x), 0);
        EXPECT_LT(relativeResidual(a, x, b), 1e-10);
        if (serial.empty())
            serial = x;
        else
            for (size_t i = 0; i < x.size(); ++i) EXPECT_NEAR(x[i], serial[i], 1e-11 * (1 + std::fabs(x[i])));
    });
}

TEST(SidFactorization, InfiniteOrNanEntriesAreErrors) {
    for (double bad : {std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN()}) {
        const Lower a = shiftedLaplacian(5, 5, 1.0);
        std::vector<double> v = a.values;
        v[3] = bad;
        SidRun r(a);
        ASSERT_EQ(r.analyze(), 0);
        EXPECT_EQ(r.factorize(v), -5);
        std::vector<double> x(size_t(a.n), 1.0), before = x;
        EXPECT_EQ(r.solve(x), -5);
        EXPECT_EQ(x, before);
    }
}

TEST(SidFactorization, ColumnsNoPivotAcceptsAtARootAreAnError) {
    // With a zero-pivot tolerance of 10 neither diagonal counts, and the 2x2 pivot fails
    // its determinant test: the root cannot eliminate its columns.
    const Lower a = fromEntries(2, {{{1, 1}, 5.0}, {{2, 1}, 12.0}, {{2, 2}, 5.0}});
    SidRun r(a);
    r.opt.small_pivot = 10.0;
    ASSERT_EQ(r.analyze(), 0);
    EXPECT_EQ(r.factorize(), -3);
    std::vector<double> x = {1.0, 1.0};
    EXPECT_EQ(r.solve(x), -3);
}

TEST(SidFactorization, AllocationFailuresReachTheirCodes) {
    const Lower a = randomKkt(60, 30, 4);
    // Every allocation of an analysis, a factorisation and a solve in turn.
    int struckCount = 0;
    for (int k = 1; k < 400; ++k) {
        SidRun r(a);
        r.opt.parallel = 0;
        Tarvo::Kolm::injectAllocationFailure(k);
        int flag = r.analyze();
        if (flag == 0) flag = r.factorize();
        std::vector<double> x(size_t(a.n), 1.0);
        if (flag == 0) flag = r.solve(x);
        const bool struck = flag == -1;
        Tarvo::Kolm::injectAllocationFailure(0);
        if (!struck) {
            EXPECT_EQ(flag, 0) << k;
            break;
        }
        EXPECT_EQ(r.info.stat, Tarvo::Kolm::kAllocFailed) << k;
        ++struckCount;
    }
    EXPECT_GT(struckCount, 30);
}

}  // namespace

namespace {

TEST(SidFactorization, DelayedColumnsTravelToLaterBlocksAndParents) {
    // Zero diagonals eliminated first in narrow blocks: a leaf front holds no pivot, so its
    // columns travel on to the next column block and to the parent.
    const Lower a = zeroDiagonal(48, 21);
    const DenseReference ref = denseReference(a);
    std::vector<double> x0(size_t(a.n));
    for (int i = 0; i < a.n; ++i) x0[size_t(i)] = 1.0 + 0.1 * i;
    const std::vector<double> b = multiply(a, x0);
    forEachThreadSetting([&](int parallel) {
        SidRun r(a);
        r.opt.parallel = parallel;
        r.opt.block_size = 8;
        r.opt.amalg_method = 0;
        ASSERT_EQ(r.analyze(), 0);
        ASSERT_EQ(r.factorize(), 0);
        EXPECT_GT(r.info.num_delayed, 0);
        EXPECT_EQ(r.info.num_negative, ref.negative);
        EXPECT_EQ(r.info.det_sign, ref.sign);
        EXPECT_NEAR(r.info.log_det, ref.logAbsDet, 1e-8 * std::max(1.0, std::fabs(ref.logAbsDet)));
        std::vector<double> x = b;
        ASSERT_EQ(r.solve(x), 0);
        EXPECT_LT(relativeResidual(a, x, b), 1e-10);
    });
}

}  // namespace

namespace {

using namespace Tarvo::Kolm;
using namespace Tarvo::Kolm::sid;

TEST(SidFactorization, ModuleRoutinesNothingCallsYet) {
    // The one-vector factorise-and-solve and the solve dispatcher against the entries.
    const Lower a = randomKkt(40, 15, 12);
    std::vector<double> x0(size_t(a.n));
    for (int i = 0; i < a.n; ++i) x0[size_t(i)] = 0.5 + i % 5;
    const std::vector<double> b = multiply(a, x0);
    for (int parallel : {1, 0}) {
        KOLM_SID_INTERNAL_STRUCT state;
        SID_OPTIONS_STRUCT o;
        o.parallel = parallel;
        KOLM_SID_INFO info = defaultSidInfo();
        std::vector<int32_t> perm = identityPerm(a.n);
        KOLM_SID_SOLVER_mp_ANALYZE_SID_MATRIX(a.n, a.colptr.data(), a.rowind.data(), perm.data(), state, o, info);
        ASSERT_EQ(info.flag, 0);
        std::vector<double> x = b;
        KOLM_SID_SOLVER_mp_FACTORIZE_AND_SOLVE_ONE(a.n, a.values.data(), perm.data(), state, o, info, x.data());
        ASSERT_EQ(info.flag, 0);
        for (int i = 0; i < a.n; ++i) EXPECT_NEAR(x[size_t(i)], x0[size_t(i)], 1e-10);
        std::vector<double> tooLong(size_t(a.n) + 1, 0.0);
        KOLM_SID_SOLVER_mp_FACTORIZE_AND_SOLVE_ONE(a.n + 1, a.values.data(), perm.data(), state, o, info,
                                                  tooLong.data());
        EXPECT_EQ(info.flag, -4);
        // The dispatcher on the pivot-order right-hand side.
        KOLM_SID_SOLVER_mp_FACTORIZE_SID(a.n, a.values.data(), perm.data(), state, o, info);
        ASSERT_EQ(info.flag, 0);
        std::vector<double> w(size_t(a.n));
        for (int i = 0; i < a.n; ++i) w[size_t(perm[size_t(i)] - 1)] = b[size_t(i)];
        KOLM_SID_SOLVER_mp_SOLVE_SID_MATRIX(0, 1, w.data(), a.n, state, o, info);
        ASSERT_EQ(info.flag, 0);
        for (int i = 0; i < a.n; ++i) EXPECT_NEAR(w[size_t(perm[size_t(i)] - 1)], x0[size_t(i)], 1e-10);
    }
}

}  // namespace
