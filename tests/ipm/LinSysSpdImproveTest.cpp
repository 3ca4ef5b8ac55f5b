// The improvement stage of the normal-equations system: real refinement of an inexact
// direction through the shared refinement, and the escalation ladder with scripted
// measurements.
#include <gtest/gtest.h>

#include <cmath>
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
struct ScriptedRun : SpdRun {
    ScriptedSpd* spy = nullptr;
    explicit ScriptedRun(int32_t precision, int32_t sparseSolver = 1) : SpdRun(sparseSolver) {
        setInt("Ips/Model/LinSys/IrIterLimit", 10);
        setInt("Ips/Model/LinSys/IrPrecision", precision);
        TvxIpsLinSysHolder* h = solver.linSysHolder;
        TvxIpsLinSys* original = h->items[kLinSysSpd];
        original->releaseLinSol(&ctx);
        destroyAndFreeObject(&original);
        EXPECT_EQ(createObject(&spy, h, int32_t(kLinSysSpd),
                               int32_t(sparseSolver == 0 ? kLinSolKolmSpd : kLinSolDenseSpd)),
                  0);
        h->items[kLinSysSpd] = spy;
        factorise();
    }
    int32_t refine(std::vector<double>& sol) {
        const std::vector<double> rhs(7, 1.0);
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
TEST(IpsLinSysSpdImprove, AutomaticModeWaitsAndConicModelsAreRefused) {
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
    EXPECT_EQ(conic.spy->refine(&conic.ctx, kept.data(), 1, sol.data(), &status), -1);
    EXPECT_EQ(conic.spy->measurements, 0);
    conic.model->kind = kIpsModelLinear;
}

}  // namespace
