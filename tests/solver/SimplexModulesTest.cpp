#include <gtest/gtest.h>

#include <cmath>
#include <new>
#include <vector>

#include "SimplexTestSupport.h"
#include "solver/SimplexModules.h"
#include "core/Exceptions.h"
#include "simplex/Simplex.h"

using namespace Tarvo;
using namespace simplextest;

namespace {

double primalTolerance(const ParameterTable& p) { return p.spxReal(SpxReal::PrimalTolerance).value; }

TEST(SimplexModules, FirstPrimalRunDecidesAndLaterCyclesCostNothing) {
    SimplexRun run(fixtures::smallLp().linear());
    InstalledEngines engines;
    engines->primal = [](RunContext& ctx, ParameterTable&, double, PrimalPricingKind) { finishOptimal(ctx); };
    run.params.setSpxInt(SpxInt::CrashStart, 1);
    PrimalSimplex primal(std::make_shared<std::string>("block"));
    primal.backward(run.ctx());
    ASSERT_NE(run.result, nullptr);
    EXPECT_EQ(run.result->status, ModelStatus::Optimal);
    EXPECT_EQ(engines->primalCalls, 1);
    EXPECT_EQ(engines->dualCalls, 0);
    EXPECT_EQ(run.params.spxInt(SpxInt::CrashStart).value, 0);
    // The run built the matrix operator and the factor, and handed the module's label on.
    EXPECT_NE(*run.ctx().matrix, nullptr);
    EXPECT_NE(*run.ctx().factor, nullptr);
    EXPECT_EQ(*engines->labels.at(0), "block");
}

TEST(SimplexModules, DecidedResultMakesEveryModuleReturnAtOnce) {
    SimplexRun run(fixtures::smallLp().linear());
    InstalledEngines engines;
    run.makeResult(ModelStatus::Infeasible);
    PrimalSimplex().backward(run.ctx());
    DualSimplex().backward(run.ctx());
    Crossover().backward(run.ctx());
    EXPECT_EQ(engines->primalCalls + engines->dualCalls + engines->crossoverCalls, 0);
    EXPECT_EQ(run.result->status, ModelStatus::Infeasible);
}

// Engines that never decide: the primal run ends with only primal violations, the dual run
// without primal violations.
struct NeverDeciding {
    explicit NeverDeciding(InstalledEngines& engines) {
        engines->primal = [this](RunContext& ctx, ParameterTable& p, double scale, PrimalPricingKind) {
            primalTolerances.push_back(primalTolerance(p));
            scales.push_back(scale);
            setRecord(**ctx.result, 1, 0);
            throw CannotFindEnteringVarException();
        };
        engines->dual = [](RunContext& ctx, double) {
            setRecord(**ctx.result, 0, 1);
            throw CannotFindLeavingVarException();
        };
    }
    std::vector<double> primalTolerances, scales;
};

TEST(SimplexModules, NoStatusAfterAllCyclesIsAConvergenceFailure) {
    for (bool dualModule : {false, true}) {
        for (int extra : {1, 0}) {
            SCOPED_TRACE(std::to_string(dualModule) + " " + std::to_string(extra));
            SimplexRun run(fixtures::smallLp().linear());
            InstalledEngines engines;
            NeverDeciding script(engines);
            run.params.setSpxInt(SpxInt::ExtraCycles, extra);
            try {
                if (dualModule) DualSimplex().backward(run.ctx());
                else PrimalSimplex().backward(run.ctx());
                FAIL() << "no exception";
            } catch (const SimplexConvergenceException& e) {
                EXPECT_EQ(e.resultCode(), -10003);
                EXPECT_STREQ(e.what(), "Simplex algorithms failed to converge.");
            }
            const int cycles = extra ? 15 : 10;
            EXPECT_EQ(engines->primalCalls, cycles);
            EXPECT_EQ(engines->dualCalls, cycles);
            const double raised = extra ? 1e-4 : 1e-6;
            EXPECT_EQ(primalTolerance(run.params), raised);
            EXPECT_EQ(run.params.spxReal(SpxReal::DualTolerance).value, raised);
            for (int k = 0; k < cycles; ++k) {
                EXPECT_EQ(script.primalTolerances[size_t(k)], k < 10 ? 1e-6 : 1e-4) << k;
                EXPECT_NEAR(script.scales[size_t(k)], std::pow(0.2, std::min(k, 10)), 1e-15) << k;
            }
            EXPECT_EQ(run.result->status, ModelStatus::Unknown);
        }
    }
}

TEST(SimplexModules, RelaxedCyclesUseASmallerMaximumAndKeepLargerTolerances) {
    SimplexRun run(fixtures::smallLp().linear());
    InstalledEngines engines;
    NeverDeciding script(engines);
    run.params.spxReal(SpxReal::PrimalTolerance).maximum = 5e-5;
    run.params.setSpxReal(SpxReal::DualTolerance, 3e-4);
    EXPECT_THROW(PrimalSimplex().backward(run.ctx()), SimplexConvergenceException);
    EXPECT_EQ(primalTolerance(run.params), 5e-5);
    EXPECT_EQ(run.params.spxReal(SpxReal::DualTolerance).value, 3e-4);
}

TEST(SimplexModules, PenaltyGrowsPerRetryAndIsRestoredOnEveryWayOut) {
    for (bool timeLimit : {false, true}) {
        SCOPED_TRACE(timeLimit);
        SimplexRun run(fixtures::smallLp().linear());
        InstalledEngines engines;
        std::vector<double> penalties, caps;
        engines->primal = [&](RunContext& ctx, ParameterTable& p, double, PrimalPricingKind) {
            penalties.push_back(p.spxReal(SpxReal::Penalty).value);
            caps.push_back(p.spxReal(SpxReal::FreePricingFactor).value);
            ModelResult& r = **ctx.result;
            if (penalties.size() == 1) {  // no blocking row while a violation is left
                setRecord(r, 2, 1);
                throw CannotFindLeavingVarException();
            }
            if (penalties.size() == 2) {  // only a free-nonbasic violation left
                setRecord(r, 1, 0, 1);
                throw CannotFindEnteringVarException();
            }
            if (timeLimit) throw TimeLimitException();
            finishOptimal(ctx);
        };
        PrimalEngineRun primal(nullptr, 1.0);
        if (timeLimit) EXPECT_THROW(primal.backward(run.ctx()), TimeLimitException);
        else primal.backward(run.ctx());
        EXPECT_EQ(penalties, (std::vector<double>{1e8, 5e8, 2.5e9}));
        EXPECT_EQ(caps, (std::vector<double>{10, 10, 1}));
        EXPECT_EQ(run.params.spxReal(SpxReal::Penalty).value, 1e8);
        EXPECT_EQ(run.params.spxReal(SpxReal::FreePricingFactor).value, 10);
        EXPECT_EQ(run.result->status, timeLimit ? ModelStatus::Unknown : ModelStatus::Optimal);
    }
}

TEST(SimplexModules, PenaltyAtItsMaximumIsNotRetried) {
    SimplexRun run(fixtures::smallLp().linear());
    InstalledEngines engines;
    run.params.setSpxReal(SpxReal::Penalty, 1e30);
    engines->primal = [](RunContext& ctx, ParameterTable&, double, PrimalPricingKind) {
        setRecord(**ctx.result, 1, 1);
        throw CannotFindEnteringVarException();
    };
    PrimalEngineRun(nullptr, 1.0).backward(run.ctx());
    EXPECT_EQ(engines->primalCalls, 1);
    EXPECT_EQ(run.result->status, ModelStatus::Unknown);
    EXPECT_EQ(run.params.spxReal(SpxReal::Penalty).value, 1e30);
}

TEST(SimplexModules, BoxWidthGrowsPerRetryAndIsRestoredOnEveryWayOut) {
    for (int ending : {0, 1, 2}) {  // optimal, time limit, memory
        SCOPED_TRACE(ending);
        SimplexRun run(fixtures::smallLp().linear());
        InstalledEngines engines;
        std::vector<double> widths;
        engines->dual = [&](RunContext& ctx, double) {
            widths.push_back(ctx.params->spxReal(SpxReal::BoxWidth).value);
            ModelResult& r = **ctx.result;
            if (widths.size() == 1) {  // the box still distorts: a between-bound entry is left
                setRecord(r, 0, 0, 0, 0, 1);
                throw CannotFindEnteringVarException();
            }
            if (ending == 1) throw TimeLimitException();
            if (ending == 2) throw std::bad_alloc();
            setCleanRecord(r);
            throw CannotFindLeavingVarException();
        };
        DualEngineRun dual(nullptr, 1.0);
        if (ending == 1) EXPECT_THROW(dual.backward(run.ctx()), TimeLimitException);
        else if (ending == 2) EXPECT_THROW(dual.backward(run.ctx()), std::bad_alloc);
        else dual.backward(run.ctx());
        EXPECT_EQ(widths, (std::vector<double>{1e8, 5e8}));
        EXPECT_EQ(run.params.spxReal(SpxReal::BoxWidth).value, 1e8);
        EXPECT_EQ(run.result->status, ending == 0 ? ModelStatus::Optimal : ModelStatus::Unknown);
    }
}

TEST(SimplexModules, DualRunKeepsBetweenBoundEntriesUnsettledWhilePushed) {
    SimplexRun run(fixtures::smallLp().linear());
    InstalledEngines engines;
    run.params.setSpxInt(SpxInt::PushedFree, 1);
    run.params.setSpxReal(SpxReal::BoxWidth, 1e30);
    engines->dual = [](RunContext& ctx, double) {
        setRecord(**ctx.result, 0, 0, 0, 0, 2);
        throw CannotFindLeavingVarException();
    };
    DualEngineRun(nullptr, 1.0).backward(run.ctx());
    EXPECT_EQ(run.result->status, ModelStatus::Unknown);
    run.params.setSpxInt(SpxInt::PushedFree, 0);
    DualEngineRun(nullptr, 1.0).backward(run.ctx());
    EXPECT_EQ(run.result->status, ModelStatus::Optimal);
}

// min -x0 with x0 >= 0 and the row x0 >= 1: the cost points toward the infinite upper bound
// and the slack start violates the row.
fixtures::LinearParts towardInfinity() {
    fixtures::LinearParts p;
    p.n = 1;
    p.m = 1;
    p.objective = {-1.0};
    p.columnLower = {0.0};
    p.columnUpper = {fixtures::kInf};
    p.rowLower = {1.0};
    p.rowUpper = {fixtures::kInf};
    p.starts = {0, 1};
    p.rows = {0};
    p.values = {1.0};
    return p;
}

TEST(SimplexModules, RepairPassOnAnUnboundedRelaxationReportsInfeasibleOrUnbounded) {
    SimplexRun run(towardInfinity().linear());
    InstalledEngines engines;
    std::vector<PrimalPricingKind> pricings;
    double relaxedRowLower = 0.0;
    engines->primal = [&](RunContext& ctx, ParameterTable&, double scale, PrimalPricingKind pricing) {
        pricings.push_back(pricing);
        EXPECT_EQ(scale, 0.1);
        relaxedRowLower = ctx.currentProblem().lower()[1];
        (**ctx.result).status = ModelStatus::Unbounded;
        throw CannotFindLeavingVarException();
    };
    DualSimplex().backward(run.ctx());
    EXPECT_EQ(run.result->status, ModelStatus::InfeasibleOrUnbounded);
    EXPECT_EQ(pricings, (std::vector<PrimalPricingKind>{PrimalPricingKind::NonBoxed}));
    EXPECT_EQ(relaxedRowLower, 0.0);  // min(1, activity 0) during the pass
    EXPECT_EQ(run.problem->lower()[1], 1.0);
    EXPECT_EQ(engines->dualCalls, 0);
}

TEST(SimplexModules, RepairPassPutsTheBoundsBackOnEveryWayOut) {
    for (int ending : {0, 1, 2}) {  // algorithm switch, time limit, memory
        SCOPED_TRACE(ending);
        SimplexRun run(towardInfinity().linear());
        InstalledEngines engines;
        const std::vector<double> lower(run.problem->lower(), run.problem->lower() + 2);
        const std::vector<double> upper(run.problem->upper(), run.problem->upper() + 2);
        engines->primal = [&](RunContext&, ParameterTable&, double, PrimalPricingKind) {
            if (ending == 0) throw AlgorithmSwitchException();
            if (ending == 1) throw TimeLimitException();
            throw std::bad_alloc();
        };
        engines->dual = [](RunContext& ctx, double) { finishDualOptimal(ctx); };
        PrimalRepairRun repair(nullptr, 1.0);
        if (ending == 0) repair.backward(run.ctx());
        else if (ending == 1) EXPECT_THROW(repair.backward(run.ctx()), TimeLimitException);
        else EXPECT_THROW(repair.backward(run.ctx()), std::bad_alloc);
        EXPECT_EQ(std::vector<double>(run.problem->lower(), run.problem->lower() + 2), lower);
        EXPECT_EQ(std::vector<double>(run.problem->upper(), run.problem->upper() + 2), upper);
    }
}

TEST(SimplexModules, RepairPassesFollowTheirSetting) {
    // Off: no repair run at all.
    {
        SimplexRun run(towardInfinity().linear());
        InstalledEngines engines;
        run.params.setSpxInt(SpxInt::RepairPass, 0);
        engines->dual = [](RunContext& ctx, double) { finishDualOptimal(ctx); };
        DualSimplex().backward(run.ctx());
        EXPECT_EQ(engines->primalCalls, 0);
        EXPECT_EQ(run.result->status, ModelStatus::Optimal);
    }
    // Forced pass B without a violated bound, and pass A with its tight parameter copy.
    {
        auto parts = towardInfinity();
        parts.rowLower = {0.0};
        SimplexRun run(parts.linear());
        InstalledEngines engines;
        run.params.setSpxInt(SpxInt::RepairPass, 1);
        run.params.setSpxInt(SpxInt::PerturbationDelay, 5);
        std::vector<PrimalPricingKind> pricings;
        engines->primal = [&](RunContext&, ParameterTable& p, double scale, PrimalPricingKind pricing) {
            pricings.push_back(pricing);
            if (pricing == PrimalPricingKind::SuperbasicFirst) {
                EXPECT_EQ(scale, 0.0);
                EXPECT_EQ(p.spxReal(SpxReal::DualTolerance).value, 1e-8);
                EXPECT_EQ(p.spxReal(SpxReal::Penalty).value, 1e15);
                EXPECT_EQ(p.spxReal(SpxReal::LuDropTolerance).value, 1e-25);
            }
            throw CannotFindEnteringVarException();
        };
        engines->dual = [](RunContext& ctx, double) { finishDualOptimal(ctx); };
        DualSimplex().backward(run.ctx());
        EXPECT_EQ(pricings, (std::vector<PrimalPricingKind>{PrimalPricingKind::SuperbasicFirst,
                                                            PrimalPricingKind::NonBoxed}));
        EXPECT_EQ(run.params.spxInt(SpxInt::PerturbationDelay).value, 0);
        EXPECT_EQ(run.params.spxReal(SpxReal::Penalty).value, 1e8);  // only the copy changed
        EXPECT_EQ(run.result->status, ModelStatus::Optimal);
    }
}

TEST(SimplexModules, CrossoverJudgesTheRecordAndRestoresItsTolerances) {
    for (bool clean : {true, false}) {
        SimplexRun run(fixtures::smallLp().linear());
        InstalledEngines engines;
        run.makeResult(ModelStatus::Unknown);
        std::vector<int> variants;
        engines->cross = [&](RunContext& ctx, int variant) {
            variants.push_back(variant);
            ctx.params->setSpxReal(SpxReal::SmallPivot, 1e-6);
            ctx.params->setSpxReal(SpxReal::LuDropTolerance, 1e-25);
            if (clean) setCleanRecord(**ctx.result);
            else setRecord(**ctx.result, 0, 0, 1);
            throw CannotFindLeavingVarException();
        };
        Crossover crossover;
        crossover.variant = 0;
        crossover.backward(run.ctx());
        EXPECT_EQ(variants, std::vector<int>{0});
        EXPECT_EQ(run.result->status, clean ? ModelStatus::Optimal : ModelStatus::Unknown);
        EXPECT_EQ(run.params.spxReal(SpxReal::SmallPivot).value, 1e-9);
        EXPECT_EQ(run.params.spxReal(SpxReal::LuDropTolerance).value, 1e-13);
    }
}

TEST(SimplexModules, CrossoverArgumentsAndMissingEngine) {
    SimplexRun run(fixtures::smallLp().linear());
    InstalledEngines engines;
    EXPECT_THROW(Crossover().backward(run.ctx()), ArgumentNullException);
    run.makeResult(ModelStatus::Unknown);
    Crossover wrong;
    wrong.variant = 2;
    EXPECT_THROW(wrong.backward(run.ctx()), ArgumentOutOfRangeException);
    engines->crossoverPresent = false;
    Crossover().backward(run.ctx());
    EXPECT_EQ(engines->crossoverCalls, 0);
    EXPECT_EQ(run.result->status, ModelStatus::Unknown);
    ProblemData* none = nullptr;
    *run.ctx().problem = none;
    EXPECT_THROW(PrimalSimplex().backward(run.ctx()), ArgumentNullException);
    EXPECT_THROW(DualSimplex().backward(run.ctx()), ArgumentNullException);
    *run.ctx().problem = run.problem.get();
}

}  // namespace
