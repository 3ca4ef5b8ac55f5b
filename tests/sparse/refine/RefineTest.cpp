#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "../FactorTestUtil.h"

namespace {

using namespace quarn_test;

// An analysed and factorised matrix with its full copy A2 (values gathered from A), under the
// interior-point client's settings; the time rules of the refinement cannot fire.
struct Refined : Analysed {
    MatrixPtr A2{nullptr, MatrixDeleter{&common}};
    std::vector<int32_t> map;  // A2 entry k holds A's value map[k]
};

template <class Make>
void refined(Refined& f, Make make, double shift = 0) {
    analyse(f, make);
    ASSERT_TRUE(f.L);
    f.A2 = own(copySymmetricToFull(f.A.get(), 1, f.common), f.common);
    ASSERT_TRUE(f.A2);
    // Where each entry of the full copy sits in the lower-stored A.
    const CSCMatrix* A = f.A.get();
    for (uint64_t j = 0; j < f.A2->ncol; ++j)
        for (int32_t p = f.A2->colPtr[j]; p < f.A2->columnEnd(j); ++p) {
            const int32_t i = f.A2->rowIndex[p];
            const int32_t col = std::min<int32_t>(i, int32_t(j)), row = std::max<int32_t>(i, int32_t(j));
            int32_t q = A->colPtr[col];
            while (A->rowIndex[q] != row) ++q;
            f.map.push_back(q);
        }
    // Factorise A + shift I when asked (a factor of a nearby matrix), then restore A.
    std::vector<double> saved(A->realValues(), A->realValues() + A->colPtr[A->ncol]);
    for (uint64_t j = 0; j < A->ncol; ++j) A->realValues()[A->colPtr[j]] += shift;
    FactorParameter param;
    ASSERT_TRUE(factorizeMatrix(f.A.get(), f.L.get(), param, f.common));
    std::copy(saved.begin(), saved.end(), A->realValues());
    ASSERT_TRUE(CSCMatrix::gatherValues(f.A.get(), f.map.data(), f.A2.get()));
    f.L->factorizeSeconds = 1e6;
}

DensePtr randomRhs(MatrixCommon& common, uint64_t n, uint32_t seed = 3) {
    DensePtr B = own(allocateDense(n, 1, n, 1, common), common);
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    for (uint64_t k = 0; k < n; ++k) B->realValues()[k] = u(rng);
    return B;
}

double infNorm(const DenseMatrix* X) {
    double m = 0;
    for (uint64_t k = 0; k < X->nrow; ++k) m = std::max(m, std::fabs(X->realValues()[k]));
    return m;
}

// The record of the interior-point client.
RefineSolveParameter lorrinRecord(const DenseMatrix* b) {
    RefineSolveParameter param;
    param.rhsNorm = infNorm(b);
    param.useFullProduct = true;
    return param;
}

struct Owned {
    RefineSolveReturn r;
    MatrixCommon* common;
    ~Owned() { freeDense(&r.x, *common); }
};

TEST(QuarnRefineSolve, LorrinRecordEndToEnd) {
    for (bool quasi : {false, true}) {
        Refined f;
        refined(f, [quasi](MatrixCommon& c) { return quasi ? quasiDefinite(c, 8, 30, 1.0) : gridLaplacian(c, 20, 20); });
        DensePtr b = randomRhs(f.common, f.L->n);
        const RefineSolveParameter param = lorrinRecord(b.get());
        Owned out{refineSolve(SOLVE_A, f.A.get(), f.A2.get(), f.L.get(), b.get(), param, f.common), &f.common};
        ASSERT_TRUE(out.r.x);
        EXPECT_EQ(out.r.kind, 4);
        EXPECT_LE(out.r.residual, 1e-13) << quasi;
        EXPECT_GE(out.r.iterations, 1);
        EXPECT_LE(residual(f.A.get(), out.r.x->realValues(), b->realValues()), 1e-13);
        // The direct solution is the reference: refinement moves it only by rounding.
        DensePtr direct = own(solve(SOLVE_A, f.L.get(), b.get(), f.common), f.common);
        for (uint64_t i = 0; i < f.L->n; ++i)
            EXPECT_NEAR(out.r.x->realValues()[i], direct->realValues()[i], 1e-10 * (1 + std::fabs(direct->realValues()[i])));
        EXPECT_GT(f.L->solveSeconds, 0.0);

        // Without a valid numeric factor: the zero solution, status -1.
        f.L->numericState = 3;
        Owned none{refineSolve(SOLVE_A, f.A.get(), f.A2.get(), f.L.get(), b.get(), param, f.common), &f.common};
        ASSERT_TRUE(none.r.x);
        EXPECT_EQ(none.r.status, -1);
        EXPECT_EQ(infNorm(none.r.x), 0.0);
    }
}

// Every method reaches a small residual on both kinds of matrix, also from a factor of a
// nearby matrix (where the refinement has work to do).
TEST(QuarnRefineSolve, EveryMethodRefinesAFactorOfANearbyMatrix) {
    for (bool quasi : {false, true})
        for (int32_t kind : {-1, 0, 1, 2, 3, 4}) {
            Refined f;
            refined(f, [quasi](MatrixCommon& c) { return quasi ? quasiDefinite(c, 6, 20, 1.0) : gridLaplacian(c, 12, 12); },
                    1e-4);
            DensePtr b = randomRhs(f.common, f.L->n);
            RefineSolveParameter param = lorrinRecord(b.get());
            param.kind = kind;
            param.residualBar = 1e-12;
            param.cgIterations = 20;
            param.useFullProduct = kind % 2 == 0;
            Owned out{refineSolve(SOLVE_A, f.A.get(), f.A2.get(), f.L.get(), b.get(), param, f.common), &f.common};
            ASSERT_TRUE(out.r.x) << quasi << " " << kind;
            EXPECT_LE(residual(f.A.get(), out.r.x->realValues(), b->realValues()), 1e-9) << quasi << " " << kind;
            EXPECT_GE(out.r.iterations, 2) << quasi << " " << kind;
            const int32_t expectedKind = kind == 1 ? 1 : kind >= 2 && kind <= 3 ? 3 : kind == 0 ? -1 : 4;
            // Plain CG on A may need the greedy fallback.
            EXPECT_TRUE(out.r.kind == expectedKind || (kind == 1 && out.r.kind == 4)) << quasi << " " << kind;
        }
}

TEST(QuarnRefineSolve, DispatcherBranches) {
    Refined f;
    refined(f, [](MatrixCommon& c) { return gridLaplacian(c, 10, 10); }, 0.5);
    DensePtr b = randomRhs(f.common, f.L->n);
    RefineSolveParameter param = lorrinRecord(b.get());

    // A partial system: plain solve.
    Owned ld{refineSolve(SOLVE_LD, f.A.get(), f.A2.get(), f.L.get(), b.get(), param, f.common), &f.common};
    ASSERT_TRUE(ld.r.x);
    EXPECT_EQ(ld.r.status, 1);
    EXPECT_EQ(ld.r.iterations, 0);
    EXPECT_EQ(ld.r.residual, param.residualBar);
    EXPECT_EQ(ld.r.kind, -1);

    // solveOnly: plain solve of the full system, residual left at its default.
    param.solveOnly = true;
    Owned only{refineSolve(SOLVE_A, f.A.get(), f.A2.get(), f.L.get(), b.get(), param, f.common), &f.common};
    EXPECT_EQ(only.r.status, 1);
    EXPECT_EQ(only.r.residual, std::numeric_limits<double>::max());
    param.solveOnly = false;

    // The simple method cut to one step ends far above the target on this factor of a shifted
    // matrix, so the greedy method takes over.
    param.kind = 0;
    param.baseIterations = 1;
    param.maxIterations = 1;
    param.useFullProduct = false;
    param.rhsNorm = infNorm(b.get());
    Owned simple{simpleRefineSolve(SOLVE_A, f.A.get(), f.A2.get(), f.L.get(), b.get(), nullptr, param, f.common),
                 &f.common};
    EXPECT_EQ(simple.r.kind, -1);
    EXPECT_EQ(simple.r.status, 0);
    EXPECT_GT(simple.r.residual, 1e5 * param.residualBar);
    param.rhsNorm = infNorm(b.get());
    Owned withFallback{refineSolve(SOLVE_A, f.A.get(), nullptr, f.L.get(), b.get(), param, f.common), &f.common};
    EXPECT_EQ(withFallback.r.kind, 4);

    // An unknown kind: no first method, the greedy method runs from a fresh solution.
    param.kind = 7;
    param.maxIterations = 15;
    param.baseIterations = 10;
    Owned seven{refineSolve(SOLVE_A, f.A.get(), nullptr, f.L.get(), b.get(), param, f.common), &f.common};
    ASSERT_TRUE(seven.r.x);
    EXPECT_EQ(seven.r.kind, 4);
    EXPECT_GE(seven.r.iterations, 1);

    RefineSolveReturn named;
    const std::pair<int32_t, const char*> names[] = {{0, "BEYOND_LIMIT_ITER_NUM"}, {1, "REACH_RESIDUAL_BAR"},
                                                     {2, "RESIDUAL_LARGE"},        {3, "RESIDUAL_EXPLODE"},
                                                     {4, "TIME_OUT"},              {-1, "UNKNOWN_RETURN"},
                                                     {7, "UNKNOWN_RETURN"}};
    for (auto [code, name] : names) {
        named.status = code;
        EXPECT_EQ(named.statusName(), name);
    }
}

// A direct solve that fails (here: a right-hand side of the wrong height) gives status -1 and
// no solution, in the plain branches and in every method.
TEST(QuarnRefineSolve, FailedSolveIsReported) {
    Refined f;
    refined(f, [](MatrixCommon& c) { return gridLaplacian(c, 6, 6); });
    DensePtr b = randomRhs(f.common, f.L->n + 1);
    RefineSolveParameter param = lorrinRecord(b.get());
    for (int32_t sys : {SOLVE_A, SOLVE_LD})
        for (int32_t kind : {-1, 0, 1, 2, 7}) {
            param.kind = kind;
            param.rhsNorm = 1;
            Owned out{refineSolve(sys, f.A.get(), nullptr, f.L.get(), b.get(), param, f.common), &f.common};
            EXPECT_EQ(out.r.status, -1) << sys << " " << kind;
            EXPECT_EQ(out.r.x, nullptr) << sys << " " << kind;
        }
}

TEST(QuarnRefineSolve, DecisionRoutines) {
    MatrixCommon common;
    MatrixPtr A20 = own(gridLaplacian(common, 4, 5), common);
    MatrixPtr A1000 = own(gridLaplacian(common, 25, 40), common);
    RefineSolveParameter p;
    struct LimitCase {
        int32_t method;
        const CSCMatrix* A;
        int32_t limit;
    };
    for (const LimitCase& c : {LimitCase{0, A20.get(), 10}, LimitCase{0, A1000.get(), 15}, LimitCase{4, A20.get(), 10},
                               LimitCase{1, A1000.get(), 5}, LimitCase{3, A20.get(), 5}})
        EXPECT_EQ(p.iterationLimit(c.method, c.A), c.limit) << c.method << " " << c.A->nrow;

    // Large residual: sqrt(bar) below 1e-8, 1000 bar from there; both give 1e-5 here.
    struct LargeCase {
        double bar, rho;
        bool large;
    };
    for (const LargeCase& c : {LargeCase{1e-10, 1.1e-5, true}, LargeCase{1e-10, 0.9e-5, false},
                               LargeCase{1e-8, 1.1e-5, true}, LargeCase{1e-8, 0.9e-5, false},
                               LargeCase{1e-15, 1e-7, true}}) {
        p.residualBar = c.bar;
        EXPECT_EQ(p.isResidualLarge(c.rho), c.large) << c.bar << " " << c.rho;
    }

    p.resetProgress();
    p.rhsNorm = 0;
    EXPECT_TRUE(p.hasResidualExploded(std::nan("")));
    EXPECT_FALSE(p.hasResidualExploded(1e300));  // only twice bestResidual applies
    p.rhsNorm = 1;
    EXPECT_TRUE(p.hasResidualExploded(0.02));
    EXPECT_FALSE(p.hasResidualExploded(0.005));

    // Progress: an improvement below 0.95 best resets the stall count; four stalls end it;
    // growth above 100 times the best ends it at once.
    p.resetProgress();
    EXPECT_TRUE(p.isStillImproving(1.0));
    EXPECT_EQ(p.bestResidual, 1.0);
    EXPECT_TRUE(p.isStillImproving(0.96));
    EXPECT_EQ(p.stallCount, 1);
    EXPECT_TRUE(p.isStillImproving(0.5));
    EXPECT_EQ(p.stallCount, 0);
    EXPECT_FALSE(p.isStillImproving(51.0));
    for (int k = 0; k < 3; ++k) EXPECT_TRUE(p.isStillImproving(0.5) || k == 2);
    EXPECT_FALSE(p.isStillImproving(0.5));

    // The measure's denominator.
    p.xNormWeight = 0;
    p.rhsNorm = 0;
    EXPECT_EQ(p.residualMeasureFromNorms(4, 10, 2), 0.5);
    p.rhsNorm = 8;
    EXPECT_EQ(p.residualMeasureFromNorms(4, 10, 2), 0.25);
    p.xNormWeight = 0.1;
    EXPECT_EQ(p.residualMeasureFromNorms(4, 10, 2), 2.0 / 9.0);
    p.rhsNorm = 0;
    EXPECT_EQ(p.residualMeasureFromNorms(4, 10, 2), 2.0);
}

// b = 0: the greedy method returns zero with residual 0 and status -1; CG with both norms 0
// measures 0/0 and reports an explosion, which the dispatcher's fallback turns into zero.
TEST(QuarnRefineSolve, ZeroRightHandSide) {
    Refined f;
    refined(f, [](MatrixCommon& c) { return gridLaplacian(c, 6, 6); });
    DensePtr b = own(zerosDense(f.L->n, 1, 1, f.common), f.common);
    RefineSolveParameter param;
    param.rhsNorm = 0;
    Owned greedy{simpleRefineSolveGreedy(SOLVE_A, f.A.get(), nullptr, f.L.get(), b.get(), nullptr, param, f.common),
                 &f.common};
    ASSERT_TRUE(greedy.r.x);
    EXPECT_EQ(greedy.r.residual, 0.0);
    EXPECT_EQ(greedy.r.status, -1);
    EXPECT_EQ(greedy.r.iterations, 0);
    EXPECT_EQ(infNorm(greedy.r.x), 0.0);

    param.rhsNorm = 0;
    Owned cg{CGRefineSolve(SOLVE_A, f.A.get(), nullptr, f.L.get(), b.get(), nullptr, param, f.common), &f.common};
    EXPECT_EQ(cg.r.kind, 1);
    EXPECT_EQ(cg.r.quality, -1.0);
    EXPECT_EQ(cg.r.status, 3);
    EXPECT_EQ(cg.r.residual, 1e10);
    EXPECT_EQ(cg.r.iterations, 1);

    param.kind = 1;
    param.rhsNorm = 0;
    Owned viaDispatcher{refineSolve(SOLVE_A, f.A.get(), nullptr, f.L.get(), b.get(), param, f.common), &f.common};
    ASSERT_TRUE(viaDispatcher.r.x);
    EXPECT_EQ(viaDispatcher.r.residual, 0.0);
    EXPECT_EQ(viaDispatcher.r.kind, 4);
    EXPECT_EQ(infNorm(viaDispatcher.r.x), 0.0);
}

// An exact direct solution stops the loop at count 0: iterations 1, status 1.
TEST(QuarnRefineSolve, ExactSolutionStopsAtOnce) {
    Refined f;
    refined(f, [](MatrixCommon& c) { return gridLaplacian(c, 6, 6); });
    DensePtr b = randomRhs(f.common, f.L->n);
    RefineSolveParameter param = lorrinRecord(b.get());
    param.residualBar = 1e-6;
    Owned out{refineSolve(SOLVE_A, f.A.get(), f.A2.get(), f.L.get(), b.get(), param, f.common), &f.common};
    EXPECT_EQ(out.r.status, 1);
    EXPECT_EQ(out.r.iterations, 1);
    EXPECT_EQ(out.r.quality, 1.0);
}

}  // namespace
