// The improvement stage of the normal-equations system: real refinement of an inexact
// direction through the shared refinement, and the escalation ladder with scripted
// measurements.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <vector>

#include "LinSysSpdTestSupport.h"
#include "ipm/model/TvxIpsIterateInfo.h"
#include "ipm/model/TvxIpsLinSysSpd.h"

using namespace Tarvo;
using namespace ipmtest;

namespace {

// Classic and GMRES refinement, in double and double-double, bring the direction of a
// heavily regularised factorisation back to the augmented system's solution.
TEST(IpsLinSysSpdImprove, RefinementRepairsASpoiltDirection) {
    for (int32_t method : {0, 1})
        for (int32_t precision : {0, 1}) {
            SpdRun run;
            run.setInt("Ips/Model/LinSys/IrIterLimit", 10);
            run.setInt("Ips/Model/LinSys/IrMethod", method);
            run.setInt("Ips/Model/LinSys/IrPrecision", precision);
            run.setReal("Ips/Model/LinSys/ResidErrTol", 1e-12);
            run.setReal("Ips/Model/LinSysSpd/Reg", 0.05);
            run.factorise();
            TvxIpsLinSysSpd* s = run.system();
            const std::vector<double> rhs = {0.5, -1, 2, 0.25, 1, -2, 3};
            const std::vector<double> want = run.augmentedSolve(rhs);
            std::vector<double> sol(7, 0.0);
            int32_t solved = 0;
            ASSERT_EQ(s->solveSplit(&run.ctx, 0, rhs.data(), 1, sol.data(), &solved), 0);
            double q0 = 0;
            ASSERT_EQ(s->measureSolveQuality(&run.ctx, rhs.data(), sol.data(), &q0), 0);
            ASSERT_GT(q0, 1e-5);  // TRY_ITER_REF
            int32_t status = 0;
            ASSERT_EQ(s->refine(&run.ctx, rhs.data(), 1, sol.data(), &status), 0);
            EXPECT_EQ(status, kIpsStatusNormal) << "method " << method << " precision " << precision;
            for (int32_t i = 0; i < 7; ++i)
                EXPECT_NEAR(sol[size_t(i)], want[size_t(i)], 1e-9) << "entry " << i << " method " << method;
            double q = 1;
            ASSERT_EQ(s->measureSolveQuality(&run.ctx, rhs.data(), sol.data(), &q), 0);
            EXPECT_LT(q, 1e-10);
            EXPECT_EQ(s->failedImprovementStreak, 0);
        }
}

// The stage with both measurements scripted.
class ScriptedSpd : public TvxIpsLinSysSpd {
public:
    using TvxIpsLinSysSpd::TvxIpsLinSysSpd;
    int measureSolveQuality(TvxIpsContext*, const double*, const double*, double* q) override {
        *q = before;
        ++measurements;
        return 0;
    }
    int iterativeRefinement(TvxIpsContext*, const double*, double* x, int32_t extended, int32_t* steps,
                            double* q) override {
        x[0] += 100;  // a worse solution
        *steps = 3;
        *q = after;
        ++refinements;
        extendedRuns += extended;
        return 0;
    }
    double before = 0.5, after = 0.9;
    int32_t measurements = 0, refinements = 0, extendedRuns = 0;
};

// sparseSolver 0: Kolm back ends (the spy starts with the LLT one), else the dense one.
// reshape: installs another model before the system is made (and only set up, not factorised).
struct ScriptedRun : SpdRun {
    ScriptedSpd* spy = nullptr;
    explicit ScriptedRun(int32_t precision, int32_t sparseSolver = 1,
                         const std::function<void(ScriptedRun&)>& reshape = {})
        : SpdRun(sparseSolver) {
        setInt("Ips/Model/LinSys/IrIterLimit", 10);
        setInt("Ips/Model/LinSys/IrPrecision", precision);
        if (reshape) reshape(*this);
        TvxIpsLinSysHolder* h = solver.linSysHolder;
        TvxIpsLinSys* original = h->items[kLinSysSpd];
        original->releaseLinSol(&ctx);
        destroyAndFreeObject(&original);
        EXPECT_EQ(createObject(&spy, h, int32_t(kLinSysSpd),
                               int32_t(sparseSolver == 0 ? kLinSolKolmSpd : kLinSolDenseSpd)),
                  0);
        h->items[kLinSysSpd] = spy;
        if (reshape)
            EXPECT_EQ(spy->initialize(&ctx), 0);
        else
            factorise();
    }
    int32_t refine(std::vector<double>& sol) {
        const std::vector<double> rhs(sol.size(), 1.0);
        int32_t status = 0;
        EXPECT_EQ(spy->refine(&ctx, rhs.data(), 1, sol.data(), &status), 0);
        return status;
    }
};

// Failed refinements escalate: regularization mode, then the relaxed bound up to the third
// failure; the fourth with a dense back end cannot switch or repartition and rejects the
// direction (it never accepts a poor one).
TEST(IpsLinSysSpdImprove, FailedRefinementsEscalate) {
    ScriptedRun run(0);
    std::vector<double> sol{1, 2, 3, 4, 5, 6, 7};
    const std::vector<double> kept = sol;
    EXPECT_EQ(run.refine(sol), kIpsFinalStepRejected);
    EXPECT_EQ(sol, kept);  // the worse refinement was undone
    EXPECT_EQ(run.spy->diagSelectMode, 1);
    EXPECT_EQ(run.spy->irIterLimit, 110);
    for (int32_t k = 2; k <= 3; ++k) {
        EXPECT_EQ(run.refine(sol), kIpsFinalStepRejected) << k;
        EXPECT_EQ(run.spy->failedImprovementStreak, k);
    }
    EXPECT_EQ(run.refine(sol), kIpsStepFailedFloored);
    EXPECT_EQ(run.spy->refinements, 4);
    EXPECT_EQ(run.spy->extendedRuns, 0);  // IrPrecision 0 never escalates
    EXPECT_EQ(sol, kept);
}

// With a Kolm back end the fourth failure in a row rebuilds it as Kolm's indefinite (LBLT)
// factorisation of the current matrix, status 10004 and the streak cleared; the first failure
// only switches to regularization mode, the second and third relax the condition bound
// tenfold (10000). With PivotSetting 4 the next fourth failure turns delayed pivoting on.
TEST(IpsLinSysSpdImprove, FourthFailureRebuildsAKolmBackEndInLbltMode) {
    ScriptedRun run(0, 0);
    TvxIpsLinSysSpd* s = run.spy;
    const char* name = nullptr;
    s->linSol->factorTypeName(&name);
    ASSERT_STREQ(name, "LLT");
    std::vector<double> sol(7, 1.0);
    EXPECT_EQ(run.refine(sol), kIpsFinalStepRejected);
    EXPECT_EQ(s->diagSelectMode, 1);
    TvxIpsIterateInfoDiagDMod* modified = nullptr;
    int32_t infoStatus = 0;
    ASSERT_EQ(run.point->it->getInfoAs(kInfoDiagDMod, &modified, &run.ctx, &infoStatus), 0);
    ASSERT_NE(modified->ratio, kIpsUnset);
    modified->ratioCap = 100;
    for (int32_t k = 2; k <= 3; ++k) {
        EXPECT_EQ(run.refine(sol), kIpsFinalStepRejected) << k;
        EXPECT_EQ(modified->ratioCap, k == 2 ? 1000 : 1e4) << k;
        EXPECT_EQ(s->failedImprovementStreak, k);
    }
    EXPECT_EQ(run.refine(sol), kIpsStatusStop);
    EXPECT_EQ(s->failedImprovementStreak, 0);
    EXPECT_EQ(modified->ratioCap, 1e4);
    ASSERT_NE(s->linSol, nullptr);
    EXPECT_STREQ(s->linSol->name, "Kolm");
    s->linSol->factorTypeName(&name);
    EXPECT_STREQ(name, "LBLT");
    EXPECT_EQ(s->linSol->isDelayedPivoting(), 0);
    // The rebuilt back end holds a factor of the current matrix: a solve is exact.
    const std::vector<double> rhs = {0.5, -1, 2, 0.25, 1, -2, 3};
    const std::vector<double> want = run.augmentedSolve(rhs);
    std::vector<double> x(7, 0.0);
    int32_t solved = 0;
    ASSERT_EQ(s->solveSplit(&run.ctx, 0, rhs.data(), 1, x.data(), &solved), 0);
    EXPECT_EQ(solved, kIpsStatusNormal);
    for (int32_t i = 0; i < 7; ++i) EXPECT_NEAR(x[size_t(i)], want[size_t(i)], 1e-9) << i;
    // With PivotSetting 4 the next fourth failure turns the LBLT back end's delayed pivoting on.
    s->pivotSetting = 4;
    for (int32_t k = 1; k <= 3; ++k) EXPECT_EQ(run.refine(sol), kIpsFinalStepRejected) << k;
    EXPECT_EQ(run.refine(sol), kIpsStatusStop);
    EXPECT_EQ(s->linSol->isDelayedPivoting(), 1);
    EXPECT_EQ(s->failedImprovementStreak, 0);
}

// Repartitioning after a TRY_REPARTITION grade with a sparse back end, on an m x n model (A
// given densely) with the first `dense` columns held apart and the iterate x = 1, z = d, so
// that the diagonal is d and a column's ratio is d_j / (1 + |a_j|).
struct RepartitionRun {
    std::vector<int32_t> denseAt, sparseAt, inDense;  // n entries each: the model may write n
    ScriptedRun run;
    RepartitionRun(int32_t m, int32_t n, const std::vector<double>& a, const std::vector<double>& d, int32_t dense)
        : run(0, 0, [&](ScriptedRun& r) {
              r.data.n = r.data.nlo = n;
              r.data.m = m;
              r.data.dense = a;
              r.install();
              if (dense > 0) {
                  denseAt.assign(size_t(n), 0);
                  sparseAt.assign(size_t(n), 0);
                  inDense.assign(size_t(n), 0);
                  for (int32_t j = 0; j < n; ++j) {
                      if (j < dense) denseAt[size_t(j)] = j, inDense[size_t(j)] = 1;
                      else sparseAt[size_t(j - dense)] = j;
                  }
                  r.model->numDenseCols = dense;
                  r.model->numSparseCols = n - dense;
                  r.model->denseCols = denseAt.data();
                  r.model->sparseCols = sparseAt.data();
                  r.model->inDenseList = inDense.data();
              }
              delete r.point;
              r.point = new IterateOwner(&r.ctx);
              r.point->set(std::vector<double>(size_t(n), 1.0), d, std::vector<double>(size_t(m), 0.0));
              r.solver.stat()->currentIterate = r.point->it;
          }) {
        run.spy->before = 20;  // TRY_REPARTITION
    }
    ~RepartitionRun() {
        // A partition the model made itself is released by an empty one.
        if (run.model->inDenseList && run.model->inDenseList != inDense.data()) {
            const std::vector<int32_t> none(size_t(run.model->n), 0);
            EXPECT_EQ(run.model->setDenseColumnsFromFlags(&run.ctx, none.data()), 0);
        }
        if (run.model->denseColPos) ipsFreeArray(run.model->denseColPos);
    }
};

// The candidates of the three passes, the acceptance rule and the columns that never qualify.
// A: 2 x 5 with column 3 = (3, 4) (|a| = 5), the others unit columns; tolerance 1e-6.
TEST(IpsLinSysSpdImprove, RepartitioningPassesAndDecision) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const std::vector<double> a5 = {1, 0, 1, 3, 0,  //
                                    0, 1, 0, 4, 1};
    struct Case {
        const char* what;
        std::vector<double> d;
        int32_t premasked;  // a column the forming left out (-1: none)
        int32_t status;
        std::vector<int32_t> candidates;
    };
    const Case cases[] = {
        {"a zero weight is a candidate in the first pass", {1, 1, 0, 1, 1}, -1, kIpsStatusRetry, {2}},
        {"the column's norm counts: 5.4e-6 / 6", {1, 1, 1, 5.4e-6, 1}, -1, kIpsStatusRetry, {3}},
        {"second pass at 1e-4; NaN never qualifies", {1, nan, 1, 1, 1e-5}, -1, kIpsStatusRetry, {4}},
        {"second pass only raises; third at 1e-2", {1, nan, 1, 1, 1e-2}, -1, kIpsStatusRetry, {4}},
        {"nothing below 1e-2 (NaN either): refused", {nan, nan, 1, 1, 1}, -1, kIpsStepFailedFloored, {}},
        {"a masked column is never a candidate", {1, 1e-9, 1, 1, 1e-9}, 1, kIpsStatusRetry, {4}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RepartitionRun r(2, 5, a5, c.d, 0);
        TvxIpsLinSysSpd* s = r.run.spy;
        if (c.premasked >= 0) s->columnMask[c.premasked] = 1;
        std::vector<double> sol(7, 1.0);
        EXPECT_EQ(r.run.refine(sol), c.status);
        std::vector<int32_t> flags(5, 0);
        for (int32_t j : c.candidates) flags[size_t(j)] = 1;
        if (c.status == kIpsStatusRetry) {
            // The model's partition now holds exactly the candidates; the mask lost their entries.
            ASSERT_NE(r.run.model->inDenseList, nullptr);
            EXPECT_EQ(std::vector<int32_t>(r.run.model->inDenseList, r.run.model->inDenseList + 5), flags);
            EXPECT_EQ(r.run.model->numDenseCols, int32_t(c.candidates.size()));
            const int32_t kept = 5 - int32_t(c.candidates.size());
            for (int32_t j = 0; j < kept; ++j)
                EXPECT_EQ(s->columnMask[j], c.premasked >= 0 && j == c.premasked ? 1 : 0) << j;
        } else {
            EXPECT_EQ(r.run.model->inDenseList, nullptr);
            for (int32_t j = 0; j < 5; ++j) EXPECT_EQ(s->columnMask[j], 0) << j;
        }
    }
    // 8 of 10 columns dense and one candidate among the two sparse ones: 90 % would be dense,
    // so the repartitioning is refused, the candidate's mask entry stays -1 and the model's
    // partition is left alone.
    std::vector<double> a10(20, 0.0);
    for (int32_t j = 0; j < 10; ++j) a10[size_t(j % 2) * 10 + size_t(j)] = 1.0;
    std::vector<double> d10(10, 1.0);
    d10[9] = 1e-9;
    RepartitionRun r(2, 10, a10, d10, 8);
    std::vector<double> sol(12, 1.0);
    EXPECT_EQ(r.run.refine(sol), kIpsStepFailedFloored);
    EXPECT_EQ(r.run.spy->columnMask[0], 0);
    EXPECT_EQ(r.run.spy->columnMask[1], -1);
    EXPECT_EQ(r.run.model->numDenseCols, 8);
    EXPECT_EQ(r.run.model->inDenseList, r.inDense.data());
    EXPECT_EQ(r.inDense[9], 0);
}

// IrPrecision -1: one failed refinement in double precision is repeated once in double-double
// with 50 more iterations; from then on every refinement is extended.
TEST(IpsLinSysSpdImprove, AutomaticPrecisionEscalatesOnce) {
    ScriptedRun run(-1);
    std::vector<double> sol(7, 1.0);
    EXPECT_EQ(run.refine(sol), kIpsFinalStepRejected);
    EXPECT_EQ(run.spy->refinements, 2);
    EXPECT_EQ(run.spy->extendedRuns, 1);
    EXPECT_EQ(run.spy->irPrecision, 1);
    EXPECT_EQ(run.spy->irIterLimit, 10 + 50 + 100);
    run.refine(sol);
    EXPECT_EQ(run.spy->refinements, 3);
    EXPECT_EQ(run.spy->extendedRuns, 2);
}

// Grading at its edges, the stage switched off, and the regularisation restored after two
// GOOD results in a row.
TEST(IpsLinSysSpdImprove, GradingEdgesAndGoodStreak) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        double before;
        int32_t refinements;  // 1: graded TRY_ITER_REF
        int32_t status;
    };
    for (const Case& c : {Case{1e-6, 1, kIpsFinalStepRejected}, Case{10, 0, kIpsStepFailedFloored},
                          Case{nan, 0, kIpsStepFailedFloored}}) {
        ScriptedRun run(0);
        run.setReal("Ips/Model/LinSys/ResidErrTol", 1e-6);
        run.spy->residErrTol = 1e-6;
        run.spy->before = c.before;
        std::vector<double> sol(7, 1.0);
        EXPECT_EQ(run.refine(sol), c.status) << c.before;
        EXPECT_EQ(run.spy->refinements, c.refinements) << c.before;
    }
    ScriptedRun off(0);
    off.spy->irIterLimit = 0;
    std::vector<double> sol(7, 2.0);
    EXPECT_EQ(off.refine(sol), kIpsStatusNeutral);
    EXPECT_EQ(off.spy->measurements, 0);
    EXPECT_EQ(sol, std::vector<double>(7, 2.0));

    ScriptedRun good(0);
    good.setReal("Ips/Model/LinSysSpd/Reg", 4e-4);
    good.spy->reg = 1e-2;
    good.spy->before = 1e-9;
    good.refine(sol);
    EXPECT_EQ(good.spy->reg, 1e-2);
    good.refine(sol);
    EXPECT_EQ(good.spy->reg, 4e-4);
}

// Automatic mode (IrIterLimit -2) waits for the main loop and more than five iterations; a
// conic model is refused with -1.
TEST(IpsLinSysSpdImprove, AutomaticModeWaitsAndConicModelsAreLeftAlone) {
    ScriptedRun run(0);
    run.setInt("Ips/Model/LinSys/IrIterLimit", -2);
    run.spy->irIterLimit = -2;
    std::vector<double> sol(7, 1.0);
    const std::vector<double> kept = sol;
    struct Case {
        int32_t iterating, iterations, measurements;
    };
    for (const Case& c : {Case{0, 9, 0}, Case{1, 5, 0}, Case{1, 6, 1}}) {
        run.solver.iterating = c.iterating;
        run.solver.stat()->iterationCount = c.iterations;
        const int32_t status = run.refine(sol);
        EXPECT_EQ(run.spy->measurements, c.measurements) << c.iterations;
        if (c.measurements == 0) {
            EXPECT_EQ(status, kIpsStatusNeutral);
            EXPECT_EQ(sol, kept);
        }
    }
    EXPECT_EQ(run.spy->irIterLimit, 25 + 100);  // the first refinement fixes the automatic limit

    ScriptedRun conic(0);
    conic.model->kind = kIpsModelConic;
    int32_t status = 0;
    // A conic direction is left as the direct solve and its PCG refinement made it.
    EXPECT_EQ(conic.spy->refine(&conic.ctx, kept.data(), 1, sol.data(), &status), 0);
    EXPECT_EQ(status, kIpsStatusNeutral);
    EXPECT_EQ(conic.spy->measurements, 0);
    conic.model->kind = kIpsModelLinear;
}

}  // namespace
