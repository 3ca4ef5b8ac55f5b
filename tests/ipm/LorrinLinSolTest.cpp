// The Lorrin back ends over quarn: analysis report, factorisation and refined solves against
// LAPACK, the partial solves, the full copy's refresh, the give-up rule and the statuses of
// skipped or impossible steps, the family's settings, and the back ends made by code on
// quasi-definite and indefinite KKT matrices.
#include <gtest/gtest.h>
#include <lapacke.h>

#include <chrono>
#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "FrameworkTestSupport.h"
#include "IpmTestSupport.h"
#include "ipm/action/TvxIpsLinSolLorrin.h"
#include "ipm/algebra/IpsObjects.h"
#include "ipm/algebra/TvxMatCmp.h"
#include "ipm/model/TvxIpsLinSys.h"
#include "core/ThreadChoice.h"

using namespace Tarvo;

namespace {

// Lower triangle of a symmetric matrix given densely (row-major, n x n).
TvxMatCmp* lowerOf(const std::vector<double>& dense, int32_t n) {
    std::vector<ipmtest::Triplet> t;
    for (int32_t j = 0; j < n; ++j)
        for (int32_t i = j; i < n; ++i)
            if (dense[size_t(i) * n + j] != 0.0 || i == j) t.push_back({i, j, dense[size_t(i) * n + j]});
    return ipmtest::matrixFromTriplets(n, n, t);
}

std::vector<double> denseSolve(std::vector<double> K, int32_t n, std::vector<double> b) {
    std::vector<lapack_int> piv(static_cast<size_t>(n));
    EXPECT_EQ(LAPACKE_dgesv(LAPACK_ROW_MAJOR, n, 1, K.data(), n, piv.data(), b.data(), 1), 0);
    return b;
}

void expectNear(const std::vector<double>& got, const std::vector<double>& want, double tol, const char* what) {
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i)
        EXPECT_NEAR(got[i], want[i], tol * (1 + std::fabs(want[i]))) << what << " entry " << i;
}

// A 6 x 6 symmetric positive-definite matrix.
std::vector<double> spd6() {
    return {10, 1, 0, 2, 0, 0,  //
            1,  8, 1, 0, 0, 1,  //
            0,  1, 9, 0, 3, 0,  //
            2,  0, 0, 7, 1, 0,  //
            0,  0, 3, 1, 6, 2,  //
            0,  1, 0, 0, 2, 5};
}

// The 2-D Laplacian of a k x k grid plus 1 on the diagonal.
TvxMatCmp* grid(int32_t k) { return ipmtest::gridLaplacianLower(k, 5.0); }

// K = [[H, A'], [A, e I]] (row-major, n + m), A random with about three entries per row and
// H diagonal: -D (D spread over 1e-3..1e3), or of both signs when mixed (an indefinite KKT
// matrix as a nonconvex quadratic model gives).
std::vector<double> randomKkt(int32_t n, int32_t m, double e, bool mixed, uint32_t seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> value(-1.0, 1.0), spread(-3.0, 3.0);
    std::uniform_int_distribution<int32_t> column(0, n - 1);
    const int32_t L = n + m;
    std::vector<double> K(size_t(L) * L, 0.0);
    for (int32_t j = 0; j < n; ++j) K[size_t(j) * L + j] = (mixed && j % 3 == 0 ? 1 : -1) * std::pow(10.0, spread(rng));
    for (int32_t i = 0; i < m; ++i) {
        K[size_t(n + i) * L + n + i] = e;
        K[size_t(n + i) * L + i % n] = K[size_t(i % n) * L + n + i] = 1.0 + value(rng);  // full row rank
        for (int32_t r = 0; r < 2; ++r) {
            const int32_t j = column(rng);
            K[size_t(n + i) * L + j] = K[size_t(j) * L + n + i] = value(rng);
        }
    }
    return K;
}

template <class T>
AlignedPtr<T> make(int (*creator)(TvxIpsLinSol**)) {
    TvxIpsLinSol* s = nullptr;
    EXPECT_EQ(creator(&s), 0);
    return AlignedPtr<T>(static_cast<T*>(s));
}

int32_t analyse(TvxIpsLinSol& s, ipmtest::FrameworkRun& run, TvxMatCmp* a) {
    int32_t status = 0;
    EXPECT_EQ(s.analyze(&run.ctx, a, &status, nullptr), 0);
    return status;
}

int32_t factorise(TvxIpsLinSol& s, ipmtest::FrameworkRun& run, TvxMatCmp* a) {
    int32_t status = 0;
    EXPECT_EQ(s.factorize(&run.ctx, a, &status), 0);
    return status;
}

std::vector<double> solveKind(TvxIpsLinSol& s, ipmtest::FrameworkRun& run, TvxMatCmp* a, const std::vector<double>& b,
                              int32_t kind, int32_t* status) {
    std::vector<double> x(b.size(), -7.0);
    EXPECT_EQ(s.solve(&run.ctx, a, b.data(), 1, x.data(), kind, status), 0);
    return x;
}

}  // namespace

TEST(LorrinLinSol, SpdAnalysisReportFactorisationAndSolves) {
    ipmtest::FrameworkRun run;
    const std::vector<double> dense = spd6();
    AlignedPtr<TvxMatCmp> a{lowerOf(dense, 6)};
    auto s = make<TvxIpsLinSolLorrinSpd>(createLorrinSpdLinSol);
    EXPECT_STREQ(s->name, "Lorrin");
    EXPECT_STREQ(s->description, "Lorrin direct LDLT solver");
    ASSERT_EQ(s->init(&run.ctx), 0);
    ASSERT_EQ(analyse(*s, run, a.get()), 10002);
    const std::string& t = run.sink->text;
    EXPECT_NE(t.find("Done symbolic factorization.\n - Method             : LLT (LLT; Supernodal)\n"
                     " - Ordering           : METIS\n - Num. rows          : 6\n"
                     " - NNZs in factor     : " + std::to_string(a->starts[6]) + " (before)\n - FLOPS              : "),
              std::string::npos)
        << t;
    EXPECT_NE(t.find(" - Time used          : "), std::string::npos);
    EXPECT_EQ(s->isLdlt(0, 0, 0), 0);
    EXPECT_EQ(s->factor->threadCount, 1);  // a small factor runs on the calling thread
    const char* type = nullptr;
    s->factorTypeName(&type);
    EXPECT_STREQ(type, "LLT");

    // Before any numeric factor: placeholders and the solve failure.
    const std::vector<double> b{1, -2, 0.5, 3, 0, -1};
    int32_t status = 0;
    std::vector<double> x = solveKind(*s, run, a.get(), b, 0, &status);
    EXPECT_EQ(status, -8003);
    EXPECT_EQ(x, std::vector<double>(6, 1e6));

    ASSERT_EQ(factorise(*s, run, a.get()), 10002);
    // Its few operations pay for no team; the solves work on the calling thread.
    EXPECT_EQ(s->factorThreads(), 1);
    EXPECT_EQ(s->factor->threadCount, 1);
    const std::vector<double> want = denseSolve(dense, 6, b);
    x = solveKind(*s, run, a.get(), b, 0, &status);
    EXPECT_EQ(status, 10002);
    expectNear(x, want, 1e-10, "A");
    EXPECT_EQ(s->history.solveCount(), 1);
    // The forward solve takes the rhs in the matrix's order, the backward one returns it.
    const std::vector<double> y = solveKind(*s, run, a.get(), b, 1, &status);
    EXPECT_EQ(status, 10002);
    expectNear(solveKind(*s, run, a.get(), y, 3, &status), want, 1e-10, "L then L'");
    // Several right-hand sides at once, as the low-rank correction solves them.
    {
        std::vector<double> B(18), Y(18), X(18);
        for (size_t k = 0; k < B.size(); ++k) B[k] = std::cos(0.7 * double(k));
        ASSERT_EQ(s->solve(&run.ctx, a.get(), B.data(), 3, Y.data(), 1, &status), 0);
        ASSERT_EQ(s->solve(&run.ctx, a.get(), Y.data(), 3, X.data(), 4, &status), 0);
        for (int32_t c = 0; c < 3; ++c) {
            const std::vector<double> column(B.begin() + 6 * c, B.begin() + 6 * (c + 1));
            expectNear(std::vector<double>(X.begin() + 6 * c, X.begin() + 6 * (c + 1)), denseSolve(dense, 6, column),
                       1e-10, "three columns, L then D*L'");
        }
    }
    // A solve that fails inside the library for lack of memory returns nothing to copy from,
    // and -2, which ends the run as out of memory.
    quarn::injectTrackedAllocationFailure(1);
    x.assign(6, -7.0);
    EXPECT_EQ(s->solve(&run.ctx, a.get(), b.data(), 1, x.data(), 0, &status), -2);
    quarn::injectTrackedAllocationFailure(0);
    EXPECT_EQ(status, -8003);
    EXPECT_EQ(x, std::vector<double>(6, -7.0));
    x = solveKind(*s, run, a.get(), b, 0, &status);
    EXPECT_EQ(status, 10002);
    expectNear(x, want, 1e-10, "A after a failed solve");
    int32_t tightened = 0;
    EXPECT_EQ(s->tightenPivot(&run.ctx, a.get(), &tightened), 0);
    EXPECT_EQ(tightened, 10002);

    EXPECT_EQ(ipsStatusOf([&] { return s->solve(&run.ctx, a.get(), b.data(), 1, x.data(), 6, &status); }), -1);
    EXPECT_EQ(ipsStatusOf([&] { return s->factorNonzeros(); }), -1);
    EXPECT_EQ(ipsStatusOf([&] { return s->factorFlops(); }), -1);
    EXPECT_EQ(s->release(&run.ctx), 0);
    EXPECT_EQ(s->factor, nullptr);
    EXPECT_EQ(s->keptMatrix, nullptr);
}

// The 7-point Laplacian of a k x k x k grid plus 1 on the diagonal (lower triangle): a factor
// of some 1e9 operations from a few tens of thousands of rows.
TvxMatCmp* grid3(int32_t k) {
    std::vector<ipmtest::Triplet> t;
    const int32_t n = k * k * k;
    for (int32_t j = 0; j < n; ++j) {
        t.push_back({j, j, 7.0});
        if ((j + 1) % k != 0) t.push_back({j + 1, j, -1.0});
        if ((j / k + 1) % k != 0) t.push_back({j + k, j, -1.0});
        if (j + k * k < n) t.push_back({j + k * k, j, -1.0});
    }
    return ipmtest::matrixFromTriplets(n, n, t);
}

// Waits up to half a second for a reading of the machine's idle processors that stays put
// between two readings; -1 when none came.
int32_t steadyIdleProcessors() {
    for (int round = 0; round < 100; ++round) {
        const int32_t idle = idleProcessors();
        if (idleProcessors() == idle && idle > 0) return idle;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return -1;
}

// A factor worth four threads: with "Ips/Solver/NumThreads" at 2 and 4 its factorisation
// takes more than one whenever the machine leaves a processor idle (on a machine without
// one, every choice is one thread and nothing is seen), at 1 it takes one; the factor comes
// out the same, bit for bit, whatever the count, also from a factorisation on a team, and the
// refined solve the same to rounding.
TEST(LorrinLinSol, LargeFactorTakesATeamAndComesOutTheSame) {
    AlignedPtr<TvxMatCmp> a{grid3(24)};
    const int32_t n = a->cols;
    std::vector<double> b(static_cast<size_t>(n));
    for (int32_t i = 0; i < n; ++i) b[size_t(i)] = std::sin(0.37 * i) + 0.5;
    std::vector<double> firstValues, firstSolution;
    bool sawIdle = false, teamChosen = false;
    for (int32_t threads : {1, 2, 4}) {
        SCOPED_TRACE("threads " + std::to_string(threads));
        ipmtest::FrameworkRun run;
        run.setInt("Ips/Solver/NumThreads", threads);
        auto s = make<TvxIpsLinSolLorrinSpd>(createLorrinSpdLinSol);
        ASSERT_EQ(s->init(&run.ctx), 0);
        ASSERT_EQ(analyse(*s, run, a.get()), 10002);
        ASSERT_TRUE(s->factor->isSuper);
        ASSERT_GT(s->factor->flops, 4 * 1.5e8);
        // Up to three factorisations, each after the machine showed an idle processor, until
        // one runs on a team.
        for (int attempt = 0; attempt < 3; ++attempt) {
            const int32_t idle = steadyIdleProcessors();
            const int32_t chosen = s->factorThreads();
            // Other processes come and go: the idle processor counts as seen only where a
            // reading just after the choice still shows one.
            const int32_t idleAfter = idleProcessors();
            EXPECT_GE(chosen, 1);
            EXPECT_LE(chosen, threads);
            if (idle > 0 && idleAfter > 0 && threads > 1) {
                sawIdle = true;
                teamChosen |= chosen > 1;
            }
            ASSERT_EQ(factorise(*s, run, a.get()), 10002);
            const double* values = static_cast<const double*>(s->factor->values);
            const std::vector<double> factorValues(values, values + s->factor->xsize);
            int32_t status = 0;
            const std::vector<double> x = solveKind(*s, run, a.get(), b, 0, &status);
            EXPECT_EQ(status, 10002);
            if (firstValues.empty()) {
                firstValues = factorValues;
                firstSolution = x;
                expectNear(ipmtest::symmetricLowerProduct(*a, x), b, 1e-10, "A x = b");
            } else {
                EXPECT_EQ(factorValues, firstValues) << "factor on " << chosen << " threads";
                expectNear(x, firstSolution, 1e-13, "solve after another factorisation");
            }
            if (threads == 1) {
                EXPECT_EQ(s->factor->threadCount, 1);
                break;
            }
            // The factorisation takes the count factorThreads gives (and works on one thread
            // again after it).
            if (chosen > 1) break;
        }
    }
    EXPECT_TRUE(!sawIdle || teamChosen) << "one thread for a factor worth four, with processors idle";
}

// Nine solves recorded, nine of them RESIDUAL_LARGE: above 9 / 3 + 5, so factorisation and
// solves are skipped with their failure statuses and the solution untouched; eight of nine run.
TEST(LorrinLinSol, GiveUpRuleSkipsFactorisationAndSolves) {
    for (int32_t large : {9, 8}) {
        ipmtest::FrameworkRun run;
        AlignedPtr<TvxMatCmp> a{lowerOf(spd6(), 6)};
        auto s = make<TvxIpsLinSolLorrinSpd>(createLorrinSpdLinSol);
        ASSERT_EQ(s->init(&run.ctx), 0);
        ASSERT_EQ(analyse(*s, run, a.get()), 10002);
        for (int32_t k = 0; k < 9; ++k) {
            quarn::RefineSolveReturn r;
            r.status = k < large ? quarn::REFINE_RESIDUAL_LARGE : quarn::REFINE_REACH_RESIDUAL_BAR;
            s->history.pushSolve(r);
        }
        const bool skipped = large == 9;
        EXPECT_EQ(factorise(*s, run, a.get()), skipped ? -8002 : 10002) << large;
        int32_t status = 0;
        const std::vector<double> x = solveKind(*s, run, a.get(), std::vector<double>(6, 1.0), 0, &status);
        EXPECT_EQ(status, skipped ? -8003 : 10002) << large;
        if (skipped) {
            EXPECT_EQ(x, std::vector<double>(6, -7.0));
        }
        // A new analysis clears the history and the steps run again.
        if (skipped) {
            ASSERT_EQ(analyse(*s, run, a.get()), 10002);
            EXPECT_EQ(factorise(*s, run, a.get()), 10002);
        }
        s->release(&run.ctx);
    }
}

// A solve that stalls with a large residual above the tolerance marks the factor as failing:
// the next factorisation reports the failure once, so that the linear system recovers, and
// the one after it (or a new analysis) is normal again. Other outcomes leave the factor be.
TEST(LorrinLinSol, FactorWhoseSolveMissedTheToleranceFailsTheNextFactorisation) {
    struct Case {
        int32_t status;
        double residual;
        bool fails;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    for (const Case& c : {Case{quarn::REFINE_RESIDUAL_LARGE, 2e-5, true}, Case{quarn::REFINE_RESIDUAL_LARGE, nan, true},
                          Case{quarn::REFINE_RESIDUAL_LARGE, 9e-7, false},
                          Case{quarn::REFINE_BEYOND_LIMIT_ITER_NUM, 1e-3, false},
                          Case{quarn::REFINE_RESIDUAL_EXPLODE, 1.5, false}}) {
        quarn::RefineSolveReturn r;
        r.status = c.status;
        r.residual = c.residual;
        EXPECT_EQ(TvxIpsLinSolLorrinSpd::missesTolerance(r, 1e-6), c.fails) << c.status << " " << c.residual;
    }

    ipmtest::FrameworkRun run;
    run.setReal("Ips/Model/LinSys/ResidErrTol", 1e-9);
    AlignedPtr<TvxMatCmp> a{lowerOf(spd6(), 6)};
    auto s = make<TvxIpsLinSolLorrinSpd>(createLorrinSpdLinSol);
    ASSERT_EQ(s->init(&run.ctx), 0);
    EXPECT_EQ(s->residualTolerance, 1e-9);
    ASSERT_EQ(analyse(*s, run, a.get()), 10002);
    ASSERT_EQ(factorise(*s, run, a.get()), 10002);
    s->failingFactor = true;  // as a solve that ended RESIDUAL_LARGE at 1e-5 leaves it
    EXPECT_EQ(factorise(*s, run, a.get()), -8002);
    // The factor was made all the same: the solves use it.
    int32_t status = 0;
    const std::vector<double> b{1, -2, 0.5, 3, 0, -1};
    expectNear(solveKind(*s, run, a.get(), b, 0, &status), denseSolve(spd6(), 6, b), 1e-10, "after the failure");
    EXPECT_EQ(status, 10002);
    EXPECT_EQ(factorise(*s, run, a.get()), 10002);
    s->failingFactor = true;
    ASSERT_EQ(analyse(*s, run, a.get()), 10002);
    EXPECT_EQ(factorise(*s, run, a.get()), 10002);
    s->release(&run.ctx);
}

TEST(LorrinLinSol, SparseSolveListsTheEntriesThatAreNotZero) {
    ipmtest::FrameworkRun run;
    std::vector<double> identity(16, 0.0);
    for (int32_t i = 0; i < 4; ++i) identity[size_t(i) * 5] = 1.0;
    AlignedPtr<TvxMatCmp> a{lowerOf(identity, 4)};
    auto s = make<TvxIpsLinSolLorrinSpd>(createLorrinSpdLinSol);
    ASSERT_EQ(analyse(*s, run, a.get()), 10002);
    ASSERT_EQ(factorise(*s, run, a.get()), 10002);
    const std::vector<double> b{0, 2.5, 0, std::numeric_limits<double>::quiet_NaN()};
    for (int32_t lower : {1, 0}) {
        std::vector<double> x(4, 0.0);
        std::vector<int32_t> indices(4, -1);
        int32_t count = -1, status = 0;
        const int code = lower ? s->sparseSolveL(&run.ctx, a.get(), 0, nullptr, b.data(), &count, indices.data(),
                                                 x.data(), &status)
                               : s->sparseSolveLt(&run.ctx, a.get(), 0, nullptr, b.data(), &count, indices.data(),
                                                  x.data(), &status);
        ASSERT_EQ(code, 0);
        EXPECT_EQ(status, 10002);
        ASSERT_EQ(count, 2) << lower;
        // The forward solve leaves the solution in the factor's order.
        std::vector<int32_t> expected;
        for (int32_t k = 0; k < 4; ++k) {
            const int32_t source = lower ? s->factor->perm[k] : k;
            if (source == 1 || source == 3) expected.push_back(k);
        }
        EXPECT_EQ(std::vector<int32_t>(indices.begin(), indices.begin() + 2), expected) << lower;
    }
    s->release(&run.ctx);
}

// After the first factorisation the full copy's values are refreshed through the position
// map; they equal a fresh both-triangle copy on a small matrix (serial loop) and on one of
// more than 4096 entries (parallel loop).
TEST(LorrinLinSol, RefreshedFullCopyEqualsAFreshCopy) {
    for (int32_t k : {3, 40}) {
        ipmtest::FrameworkRun run;
        AlignedPtr<TvxMatCmp> a{grid(k)};
        auto s = make<TvxIpsLinSolLorrinSpd>(createLorrinSpdLinSol);
        ASSERT_EQ(analyse(*s, run, a.get()), 10002);
        ASSERT_EQ(factorise(*s, run, a.get()), 10002);
        const quarn::CSCMatrix* built = s->fullMatrix;
        ASSERT_NE(built, nullptr);
        EXPECT_EQ(built->nzmax > 4096, k == 40);
        for (int32_t p = 0; p < a->starts[a->cols]; ++p) a->values[p] = a->values[p] * 2.0 + 0.001 * p;
        ASSERT_EQ(factorise(*s, run, a.get()), 10002);
        EXPECT_EQ(s->fullMatrix, built);  // refreshed, not rebuilt
        quarn::CSCMatrix* fresh = quarn::copySymmetricToFull(&s->triangle, 1, s->common);
        ASSERT_NE(fresh, nullptr);
        ASSERT_EQ(fresh->nzmax, built->nzmax);
        EXPECT_EQ(std::vector<int32_t>(fresh->colPtr, fresh->colPtr + fresh->ncol + 1),
                  std::vector<int32_t>(built->colPtr, built->colPtr + built->ncol + 1));
        EXPECT_EQ(std::vector<int32_t>(fresh->rowIndex, fresh->rowIndex + fresh->nzmax),
                  std::vector<int32_t>(built->rowIndex, built->rowIndex + built->nzmax));
        EXPECT_EQ(std::vector<double>(fresh->realValues(), fresh->realValues() + fresh->nzmax),
                  std::vector<double>(built->realValues(), built->realValues() + built->nzmax));
        quarn::freeSparse(&fresh, s->common);
        // The solve uses the refreshed values: it satisfies the new system.
        std::vector<double> b(size_t(a->cols), 1.0);
        int32_t status = 0;
        const std::vector<double> x = solveKind(*s, run, a.get(), b, 0, &status);
        ASSERT_EQ(status, 10002);
        const auto r = ipmtest::symmetricLowerProduct(*a, x);
        for (size_t i = 0; i < b.size(); ++i) EXPECT_NEAR(r[i], 1.0, 1e-10) << k << " " << i;
        // A matrix of another order without a new analysis: a new copy, and the failure.
        AlignedPtr<TvxMatCmp> other{grid(k + 1)};
        EXPECT_EQ(factorise(*s, run, other.get()), -8002);
        ASSERT_NE(s->fullMatrix, nullptr);
        EXPECT_EQ(s->fullMatrix->ncol, uint64_t((k + 1) * (k + 1)));
        s->release(&run.ctx);
    }
}

TEST(LorrinLinSol, FamilySettings) {
    ipmtest::FrameworkRun run;
    run.setReal("Ips/Model/LinSys/SkipPivotTol", 0.0);
    auto spd = make<TvxIpsLinSolLorrinSpd>(createLorrinSpdLinSol);
    ASSERT_EQ(spd->init(&run.ctx), 0);
    EXPECT_EQ(run.getReal("Ips/Model/LinSys/SkipPivotTol"), 0.0);  // the base leaves it
    EXPECT_EQ(spd->matrixKind, -6);
    EXPECT_EQ(spd->common.diagBound, 0.0);
    EXPECT_EQ(spd->common.supernodalMode, 2);

    auto sqd = make<TvxIpsLinSolLorrinSqd>(createLorrinSqdLinSol);
    EXPECT_STREQ(sqd->description, "Lorrin direct SQD solver");
    EXPECT_EQ(sqd->matrixType, kLinSolQuasiDefinite);
    EXPECT_EQ(sqd->matrixKind, -7);
    EXPECT_EQ(sqd->triangle.stype, -7);
    EXPECT_EQ(sqd->common.diagBound, 1e-12);
    EXPECT_EQ(sqd->common.supernodalMode, 2);
    EXPECT_EQ(sqd->isLdlt(0, 0, 0), 1);
    EXPECT_EQ(sqd->analysed, 0);
    const char* type = nullptr;
    sqd->factorTypeName(&type);
    EXPECT_STREQ(type, "LDLT");
    ASSERT_EQ(sqd->init(&run.ctx), 0);
    EXPECT_EQ(run.getReal("Ips/Model/LinSys/SkipPivotTol"), 1e-8);
    EXPECT_EQ(ipsStatusOf([&] { return sqd->factorNonzeros(); }), -1);

    auto sid = make<TvxIpsLinSolLorrinSid>(createLorrinSidLinSol);
    EXPECT_STREQ(sid->description, "Lorrin direct SID solver");
    EXPECT_EQ(sid->matrixType, kLinSolIndefinite);
    EXPECT_EQ(sid->matrixKind, -8);
    EXPECT_EQ(sid->common.diagBound, 1e-12);
    EXPECT_EQ(sid->common.supernodalMode, 0);
    EXPECT_EQ(sid->isLdlt(0, 0, 0), 1);
    EXPECT_EQ(ipsStatusOf([&] { return sid->factorFlops(); }), -1);
    run.setReal("Ips/Model/LinSys/SkipPivotTol", 0.0);
    ASSERT_EQ(sid->init(&run.ctx), 0);
    EXPECT_EQ(run.getReal("Ips/Model/LinSys/SkipPivotTol"), 1e-8);
    // Factorised without an analysis: it analyses first.
    AlignedPtr<TvxMatCmp> a{lowerOf(spd6(), 6)};
    EXPECT_EQ(factorise(*sid, run, a.get()), 10002);
    EXPECT_EQ(sid->analysed, 1);
    ASSERT_NE(sid->factor, nullptr);
    EXPECT_FALSE(sid->factor->isSuper);
    EXPECT_FALSE(sid->factor->isLL);
    sid->release(&run.ctx);
}

// The history after solves and factorisations: every recorded solve holds no solution (the
// back end freed it; a pointer kept would lead to freed memory, which the library's read
// below makes the sanitizer build report), and every factorisation records the columns whose pivots were
// modified, not the count of troubled supernodes of the last attempt. The matrix of ones of
// order 6 (one supernode, zero pivots) has pivots replaced in its first attempts before a
// shift makes it factorise.
TEST(LorrinLinSol, HistoryKeepsOutcomesWithoutSolutionsAndModifiedColumns) {
    ipmtest::FrameworkRun run;
    for (const bool singular : {false, true}) {
        AlignedPtr<TvxMatCmp> a{lowerOf(singular ? std::vector<double>(36, 1.0) : spd6(), 6)};
        auto s = make<TvxIpsLinSolLorrinSpd>(createLorrinSpdLinSol);
        ASSERT_EQ(s->init(&run.ctx), 0);
        ASSERT_EQ(analyse(*s, run, a.get()), 10002);
        for (int32_t f = 0; f < 2; ++f) {
            factorise(*s, run, a.get());
            const quarn::RingBuffer<int32_t>& modified = s->history.modifiedColumnHistory;
            ASSERT_EQ(modified.size(), f + 1);
            EXPECT_EQ(modified.at(f), s->factor->modifiedColumnCount()) << singular;
            if (singular && f == 0) {
                // The attempt that succeeded modified no pivot; earlier ones did.
                EXPECT_GT(s->factor->attemptCount, 1);
                EXPECT_GT(modified.at(f), 0);
                EXPECT_EQ(s->factor->modifiedPivotCount, 0);
            } else if (!singular) {
                EXPECT_EQ(modified.at(f), 0);
            }
            int32_t status = 0;
            const std::vector<double> b{1, -2, 0.5, 3, 0, -1};
            (void)solveKind(*s, run, a.get(), b, 0, &status);
            (void)solveKind(*s, run, a.get(), b, 1, &status);
            std::vector<double> B3(18, 1.0), X3(18);
            ASSERT_EQ(s->solve(&run.ctx, a.get(), B3.data(), 3, X3.data(), 4, &status), 0);
        }
        const quarn::RingBuffer<quarn::RefineSolveReturn>& solves = s->history.solveResultHistory;
        ASSERT_EQ(solves.size(), 6);
        double read = 0.0;
        for (int32_t k = 0; k < solves.size(); ++k) {
            const quarn::DenseMatrix* x = solves.at(k).x;
            EXPECT_EQ(x, nullptr) << k;
            if (x) read += quarn::normDense(x, 0, false, s->common);
        }
        EXPECT_EQ(read, 0.0);
        s->release(&run.ctx);
    }
}

// Back ends made by their codes analyse, factorise and solve a random quasi-definite (45) and
// a random indefinite (6) KKT matrix as a dense solve does.
TEST(LorrinLinSol, CreatedByCodeSolveKktMatricesAsLapackDoes) {
    struct Case {
        int32_t code;
        double lowerRight;
        bool mixed;
    };
    for (const Case c : {Case{kLinSolLorrinSqd, 1e-6, false}, Case{kLinSolLorrinSid, -1e-6, true}}) {
        ipmtest::FrameworkRun run;
        const int32_t n = 40, m = 15, L = n + m;
        const std::vector<double> K = randomKkt(n, m, c.lowerRight, c.mixed, 11u + uint32_t(c.code));
        AlignedPtr<TvxMatCmp> a{lowerOf(K, L)};
        TvxIpsLinSys system;
        ASSERT_EQ(createIpsLinSol(&system, c.code), 0);
        TvxIpsLinSol& s = *system.linSol;
        ASSERT_EQ(s.init(&run.ctx), 0);
        ASSERT_EQ(analyse(s, run, a.get()), 10002) << c.code;
        ASSERT_EQ(factorise(s, run, a.get()), 10002) << c.code;
        std::vector<double> b(static_cast<size_t>(L));
        for (int32_t i = 0; i < L; ++i) b[size_t(i)] = std::sin(1.0 + i);
        int32_t status = 0;
        const std::vector<double> x = solveKind(s, run, a.get(), b, 0, &status);
        EXPECT_EQ(status, 10002);
        expectNear(x, denseSolve(K, L, b), 1e-8, c.code == kLinSolLorrinSqd ? "quasi-definite" : "indefinite");
        system.releaseLinSol(&run.ctx);
    }
}
