// The normal-equations system on small fake models: set-up, the product A D Aᵀ, the Newton
// solve against a dense solve of the augmented system, dense columns through the Woodbury
// correction with Cholesky and LDLᵀ back ends, the regularisation steps and the grading.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "LinSysSpdTestSupport.h"
#include "ipm/action/TvxIpsLinSol.h"
#include "ipm/algebra/TvxMatCmp.h"
#include "ipm/algebra/TvxMatGen.h"
#include "ipm/model/TvxIpsLinSysSpd.h"

using namespace Tarvo;
using namespace ipmtest;

namespace {

TEST(IpsLinSysSpd, SetUpBuildsTheLowerPatternWithEveryDiagonal) {
    SpdRun run;
    run.factorise();
    TvxIpsLinSysSpd* s = run.system();
    const TvxMatCmp& M = *s->normalMatrix;
    ASSERT_EQ(M.cols, 3);
    for (int32_t j = 0; j < 3; ++j) {
        EXPECT_EQ(M.indices[s->diagonalPos[j]], j);
        EXPECT_GE(s->diagonalPos[j], M.starts[j]);
        EXPECT_LT(s->diagonalPos[j], M.starts[j + 1]);
    }
    // Values: A diag(x) Aᵀ for the lower triangle (Reg 0, DiagTol 0.01 without dense columns:
    // nothing added), formed through the kept skip-count store of Aᵀ.
    ASSERT_NE(s->patternT, nullptr);
    EXPECT_EQ(s->patternT->values, nullptr);
    const double x[] = {1, 2, 3, 4};
    for (int32_t j = 0; j < 3; ++j)
        for (int32_t q = M.starts[j]; q < M.starts[j + 1]; ++q) {
            const int32_t i = M.indices[q];
            EXPECT_GE(i, j);
            double v = 0;
            for (int32_t k = 0; k < 4; ++k) v += run.a(i, k) * x[k] * run.a(j, k);
            EXPECT_NEAR(M.values[q], v, 1e-14);
        }
}

// The Newton solve equals the dense augmented solve, for the plain and the corrected path
// and for Cholesky and LDLᵀ back ends.
TEST(IpsLinSysSpd, NewtonSolveMatchesTheAugmentedSystem) {
    struct Case {
        int32_t sparseSolver;
        std::vector<int32_t> dense;
        int32_t threads;
        int32_t backEnd;  // 0 the set-up's (Cholesky); LDLᵀ back ends by kind
    };
    for (const Case& c : {Case{1, {}, 1, 0}, Case{0, {}, 1, 0}, Case{1, {2}, 1, 0}, Case{0, {2}, 4, 0},
                          Case{1, {0}, 4, 0}, Case{1, {2}, 1, kLinSolDenseSid}, Case{1, {0}, 4, kLinSolDenseSqd}}) {
        SpdRun run(c.sparseSolver, c.dense);
        run.solver.numThreads = c.threads;
        run.factorise(c.backEnd);
        const std::vector<double> rhs = {0.5, -1, 2, 0.25, 1, -2, 3};
        std::vector<double> sol(7, 0.0);
        int32_t status = 0;
        ASSERT_EQ(run.system()->solveSplit(&run.ctx, 0, rhs.data(), 1, sol.data(), &status), 0);
        ASSERT_EQ(status, kIpsStatusNormal);
        const std::vector<double> want = run.augmentedSolve(rhs);
        for (int32_t i = 0; i < 7; ++i)
            EXPECT_NEAR(sol[size_t(i)], want[size_t(i)], 1e-9) << "entry " << i << " back end " << c.sparseSolver
                                                               << " dense " << c.dense.size() << " kind " << c.backEnd;
    }
}

// With a Cholesky factor the dense columns enter in product form: the corrected solve alone
// (no refinement) is the solve with the whole A D Aᵀ; an LDLᵀ back end keeps the Woodbury
// update.
TEST(IpsLinSysSpd, CorrectedSolveIsTheSolveWithTheWholeMatrix) {
    struct Case {
        int32_t sparseSolver;
        std::vector<int32_t> dense;
        int32_t backEnd;
        bool productForm;
    };
    for (const Case& c : {Case{1, {2}, 0, true}, Case{0, {2}, 0, true}, Case{1, {0, 2}, 0, true},
                          Case{1, {2}, int32_t(kLinSolDenseSid), false}}) {
        SpdRun run(c.sparseSolver, c.dense);
        run.factorise(c.backEnd);
        EXPECT_EQ(run.system()->productForm, c.productForm) << c.dense.size() << " kind " << c.backEnd;
        // A D Aᵀ with D = x / z = (1, 2, 3, 4), solved densely.
        std::vector<double> M(9, 0.0), g = {1.0, -2.0, 0.5};
        for (int32_t i = 0; i < 3; ++i)
            for (int32_t k = 0; k < 3; ++k)
                for (int32_t j = 0; j < 4; ++j) M[size_t(i) * 3 + k] += run.a(i, j) * (j + 1) * run.a(k, j);
        std::vector<double> want = g, rhs = g, y(3, 0.0);
        std::vector<lapack_int> piv(3);
        ASSERT_EQ(LAPACKE_dgesv(LAPACK_ROW_MAJOR, 3, 1, M.data(), 3, piv.data(), want.data(), 1), 0);
        int32_t status = 0;
        ASSERT_EQ(run.system()->solveLowRankCorrected(&run.ctx, rhs.data(), 1, y.data(), &status), 0);
        ASSERT_EQ(status, kIpsStatusNormal);
        for (int32_t i = 0; i < 3; ++i)
            EXPECT_NEAR(y[size_t(i)], want[size_t(i)], 1e-12 * std::max(1.0, std::fabs(want[size_t(i)])))
                << "entry " << i << " dense " << c.dense.size() << " kind " << c.backEnd;
    }
}

}  // namespace
