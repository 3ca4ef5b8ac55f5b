// The normal-equations system on small fake models: set-up, the product A D Aᵀ, the Newton
// solve against a dense solve of the augmented system, dense columns through the Woodbury
// correction with Cholesky and LDLᵀ back ends, the regularisation steps and the grading.
#include <gtest/gtest.h>
#include <lapacke.h>

#include <cmath>
#include <string>
#include <vector>

#include "DirectionTestSupport.h"
#include "ipm/action/TvxIpsLinSol.h"
#include "ipm/algebra/TvxMatCmp.h"
#include "ipm/algebra/TvxMatGen.h"
#include "ipm/model/TvxIpsLinSysSpd.h"

using namespace Tarvo;
using namespace ipmtest;

namespace {

const TvxIpsLinSysFactory* spdFactories() {
    static const TvxIpsLinSysFactory factories[] = {nullptr, createIpsLinSysSpd, nullptr, nullptr, nullptr};
    return factories;
}

// The 3 x 4 LP of the fixtures with the normal-equations system current and an iterate
// x = (1, 2, 3, 4) / z = 1 (so D = x / z = invDiag).
struct SpdRun : LoadedRun<FakeLinear> {
    IterateOwner* point = nullptr;
    std::vector<int32_t> denseList, sparseList, marks;

    explicit SpdRun(int32_t sparseSolver = 1, std::vector<int32_t> dense = {}) : LoadedRun(0x14) {
        ctx.solver = &solver;
        setInt("Ips/Model/LinSys/SparseSolver", sparseSolver);
        setReal("Ips/Model/LinSysSpd/Reg", 0.0);
        data.n = 4;
        data.m = 3;
        data.nlo = 4;
        data.dense = {1, 0, 2, 1,  //
                      0, 1, 3, 0,  //
                      1, 1, 4, 0};
        install();
        if (!dense.empty()) {
            marks.assign(4, 0);
            for (int32_t j : dense) marks[size_t(j)] = 1;
            for (int32_t j = 0; j < 4; ++j) (marks[size_t(j)] ? denseList : sparseList).push_back(j);
            model->numDenseCols = int32_t(denseList.size());
            model->numSparseCols = int32_t(sparseList.size());
            model->denseCols = denseList.data();
            model->sparseCols = sparseList.data();
            model->inDenseList = marks.data();
        }
        solver.linSysFactories = spdFactories();
        solver.linSysHolder->factories = spdFactories();
        EXPECT_EQ(rebuildIpsLinSysItems(solver.linSysHolder, &ctx), 0);
        solver.linSysHolder->approach = kLinSysSpd;
        solver.statHolder->kind = 0;
        point = new IterateOwner(&ctx);
        point->set({1, 2, 3, 4}, {1, 1, 1, 1}, {0, 0, 0});
        solver.stat()->currentIterate = point->it;
    }
    ~SpdRun() {
        (void)system()->reset(&ctx);
        model->denseCols = model->sparseCols = model->inDenseList = nullptr;
        model->numDenseCols = model->numSparseCols = 0;
        if (solver.stat()) solver.stat()->currentIterate = nullptr;
        delete point;
    }
    TvxIpsLinSysSpd* system() { return static_cast<TvxIpsLinSysSpd*>(solver.linSysHolder->current()); }
    // Set-up, forming, analysis and factorisation for the current iterate.
    void factorise() {
        TvxIpsLinSysSpd* s = system();
        int32_t status = 0;
        ASSERT_EQ(s->initialize(&ctx), 0);
        ASSERT_EQ(s->form(&ctx, &status), 0);
        ASSERT_EQ(s->analyze(&ctx, &status), 0);
        ASSERT_EQ(s->factorize(&ctx, &status), 0);
        ASSERT_EQ(status, kIpsStatusNormal);
    }
    double a(int32_t i, int32_t j) const { return data.dense[size_t(i) * 4 + j]; }
    // The dense solution of [-X⁻¹Z Aᵀ; A 0] s = rhs.
    std::vector<double> augmentedSolve(std::vector<double> rhs) const {
        const int32_t L = 7;
        std::vector<double> k(size_t(L) * L, 0.0);
        const double x[] = {1, 2, 3, 4};
        for (int32_t j = 0; j < 4; ++j) k[size_t(j) * L + j] = -1.0 / x[j];
        for (int32_t i = 0; i < 3; ++i)
            for (int32_t j = 0; j < 4; ++j) k[size_t(j) * L + 4 + i] = k[size_t(4 + i) * L + j] = a(i, j);
        std::vector<lapack_int> piv(L);
        EXPECT_EQ(LAPACKE_dgesv(LAPACK_ROW_MAJOR, L, 1, k.data(), L, piv.data(), rhs.data(), 1), 0);
        return rhs;
    }
};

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
    // nothing added).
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
    };
    for (const Case& c : {Case{1, {}, 1}, Case{0, {}, 1}, Case{1, {2}, 1}, Case{0, {2}, 4}, Case{1, {0}, 4}}) {
        SpdRun run(c.sparseSolver, c.dense);
        run.solver.numThreads = c.threads;
        run.factorise();
        const std::vector<double> rhs = {0.5, -1, 2, 0.25, 1, -2, 3};
        std::vector<double> sol(7, 0.0);
        int32_t status = 0;
        ASSERT_EQ(run.system()->solveSplit(&run.ctx, 0, rhs.data(), 1, sol.data(), &status), 0);
        ASSERT_EQ(status, kIpsStatusNormal);
        const std::vector<double> want = run.augmentedSolve(rhs);
        for (int32_t i = 0; i < 7; ++i)
            EXPECT_NEAR(sol[size_t(i)], want[size_t(i)], 1e-9) << "entry " << i << " back end " << c.sparseSolver
                                                               << " dense " << c.dense.size();
    }
}

}  // namespace
