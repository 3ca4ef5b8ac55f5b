#pragma once
// A loaded fake linear model (the 3 x 4 LP of the fixtures) with the normal-equations system
// current and an iterate x = (1, 2, 3, 4), z = 1, so that D = x / z.
#include <gtest/gtest.h>
#include <lapacke.h>

#include <vector>

#include "DirectionTestSupport.h"
#include "ipm/action/TvxIpsLinSol.h"
#include "ipm/algebra/TvxMatCmp.h"
#include "ipm/model/TvxIpsLinSysSpd.h"

namespace ipmtest {

inline const Tarvo::TvxIpsLinSysFactory* spdFactories() {
    static const Tarvo::TvxIpsLinSysFactory factories[] = {nullptr, Tarvo::createIpsLinSysSpd, nullptr, nullptr, nullptr};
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
        EXPECT_EQ(Tarvo::rebuildIpsLinSysItems(solver.linSysHolder, &ctx), 0);
        solver.linSysHolder->approach = Tarvo::kLinSysSpd;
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
    Tarvo::TvxIpsLinSysSpd* system() { return static_cast<Tarvo::TvxIpsLinSysSpd*>(solver.linSysHolder->current()); }
    // Set-up, forming, analysis and factorisation for the current iterate.
    // backEnd > 0: the set-up's back end is replaced by one of that kind before the analysis.
    void factorise(int32_t backEnd = 0) {
        Tarvo::TvxIpsLinSysSpd* s = system();
        int32_t status = 0;
        ASSERT_EQ(s->initialize(&ctx), 0);
        if (backEnd > 0) {
            s->releaseLinSol(&ctx);
            ASSERT_EQ(Tarvo::createIpsLinSol(s, backEnd), 0);
            s->linSol->initialised = 1;
            if (s->linSol->hasInit() == 1) { ASSERT_EQ(s->linSol->init(&ctx), 0); }
        }
        ASSERT_EQ(s->form(&ctx, &status), 0);
        ASSERT_EQ(s->analyze(&ctx, &status), 0);
        ASSERT_EQ(s->factorize(&ctx, &status), 0);
        ASSERT_EQ(status, Tarvo::kIpsStatusNormal);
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
        std::vector<lapack_int> piv(static_cast<size_t>(L));
        EXPECT_EQ(LAPACKE_dgesv(LAPACK_ROW_MAJOR, L, 1, k.data(), L, piv.data(), rhs.data(), 1), 0);
        return rhs;
    }
};

}  // namespace ipmtest
