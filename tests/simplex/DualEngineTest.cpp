#include <gtest/gtest.h>

#include <cstring>

#include "EngineTestSupport.h"
#include "simplex/pricing/DualPricing.h"

using namespace enginetest;

namespace {

// min x1 + x2 s.t. x1 + 2 x2 >= 4, 3 x1 + x2 >= 6, x >= 0; optimum (1.6, 1.2), 2.8.
DenseLp twoByTwo() {
    DenseLp lp(2, 2);
    lp.a = {{1.0, 2.0}, {3.0, 1.0}};
    lp.cost = {1.0, 1.0};
    lp.rowLower = {4.0, 6.0};
    return lp;
}

bool sameBoundsAndCosts(const ProblemData& p, const DenseLp& lp) {
    const std::unique_ptr<ProblemData> fresh = lp.build();
    const size_t bytes = sizeof(double) * size_t(p.numColumns() + p.numRows());
    return std::memcmp(fresh->lower(), p.lower(), bytes) == 0 && std::memcmp(fresh->upper(), p.upper(), bytes) == 0 &&
           std::memcmp(fresh->objective(), p.objective(), bytes) == 0;
}

// Records, at the first weight update, the entering variable's reduced cost with the step
// and pivot of the ratio test.
class ShiftSpy : public DualDevexPricing {
public:
    explicit ShiftSpy(const DualSimplexEngine& e) : engine_(e) {}
    void prepareWeightUpdate(const PackedVector& rho, UnpackedVector& tau, UnpackedVector& work, UnpackedVector& unit,
                             PackedVector& column, double pivot, int r, int q) override {
        if (!seen) {
            seen = true;
            reducedCost = result_->dual[size_t(q)];
            product = engine_.step * engine_.pivot;
            costChanged = problem_->objective()[q] != savedCost;
        }
        DualDevexPricing::prepareWeightUpdate(rho, tau, work, unit, column, pivot, r, q);
    }
    bool seen = false;
    double reducedCost = 0.0, product = 0.0, savedCost = 0.0;
    bool costChanged = false;

private:
    const DualSimplexEngine& engine_;
};

}  // namespace

TEST(DualEngine, SolvesTheTwoByTwoExample) {
    LpRun run(twoByTwo());
    ASSERT_EQ(run.dual(), Ending::Leaving);
    const ModelResult& r = *run.result;
    EXPECT_NEAR(r.primal[0], 1.6, 1e-12);
    EXPECT_NEAR(r.primal[1], 1.2, 1e-12);
    EXPECT_NEAR(objectiveOf(*run.problem, r), 2.8, 1e-12);
    EXPECT_EQ(r.basis[0], BasisStatus::Basic);
    EXPECT_EQ(r.basis[1], BasisStatus::Basic);
    EXPECT_TRUE(sameBoundsAndCosts(*run.problem, twoByTwo()));
}

TEST(DualEngine, ReachesTheKnownOptimumWithEveryPricingAndBias) {
    const int sizes[][2] = {{10, 15}, {40, 60}, {120, 200}, {300, 500}};
    for (int pricing : {-1, 1, 2, 3}) {
        for (int bias : {1, 0}) {
            for (const auto& size : sizes) {
                KnownOptimumLp known(size[0], size[1], 7919u + uint32_t(size[0] + pricing), size[0] >= 120 ? 0.03 : 0.1,
                                     false);
                LpRun run(known.lp);
                run.params.setSpxInt(SpxInt::DualPricingInUse, pricing);
                run.params.setSpxInt(SpxInt::UseRowCostBias, bias);
                SCOPED_TRACE("pricing " + std::to_string(pricing) + " bias " + std::to_string(bias) + " size " +
                             std::to_string(size[0]));
                EXPECT_EQ(run.dual(), Ending::Leaving);
                EXPECT_TRUE(run.measuredOptimal());
                EXPECT_LT(largestViolation(*run.problem, *run.result), 1e-7);
                EXPECT_NEAR(objectiveOf(*run.problem, *run.result), known.optimum,
                            1e-7 * (1.0 + std::fabs(known.optimum)));
                EXPECT_TRUE(sameBoundsAndCosts(*run.problem, known.lp));
            }
        }
    }
}

TEST(DualEngine, ModulePassLogicSolvesModelsWithFreeColumns) {
    for (uint32_t seed = 1; seed <= 4; ++seed) {
        KnownOptimumLp known(60 + 20 * int(seed), 90 + 30 * int(seed), 31u * seed, 0.06);
        {
            LpRun run(known.lp);
            run.params.setSpxInt(SpxInt::DualPricingInUse, int(seed % 4) == 0 ? -1 : int(seed % 4));
            EXPECT_EQ(run.dualModule(), ModelStatus::Optimal) << "seed " << seed;
            EXPECT_NEAR(objectiveOf(*run.problem, *run.result), known.optimum, 1e-7 * (1.0 + std::fabs(known.optimum)));
        }
        {
            LpRun run(known.lp);
            EXPECT_EQ(run.primalModule(), ModelStatus::Optimal) << "seed " << seed;
            EXPECT_NEAR(objectiveOf(*run.problem, *run.result), known.optimum, 1e-7 * (1.0 + std::fabs(known.optimum)));
        }
    }
}

TEST(DualEngine, OptimalStartAndSwitchToThePrimal) {
    {
        LpRun run(twoByTwo());
        ASSERT_EQ(run.dual(), Ending::Leaving);
        const int iterations = run.result->simplexIterations;
        EXPECT_EQ(run.dual(), Ending::Leaving);
        EXPECT_EQ(run.result->simplexIterations, iterations);
    }
    {  // Every violated row is rejected: no leaving row while infeasibilities remain.
        LpRun run(twoByTwo());
        for (int j : {2, 3}) {
            run.result->marks[size_t(j)] = 1;
            ++run.result->numMarks;
        }
        EXPECT_EQ(run.dual(), Ending::Switch);
        EXPECT_EQ(run.result->numMarks, 0);
        EXPECT_EQ(run.result->marks[2], 0);
        EXPECT_EQ(run.result->status, ModelStatus::Unknown);
        EXPECT_TRUE(sameBoundsAndCosts(*run.problem, twoByTwo()));
    }
}

TEST(DualEngine, InfeasibleAndUnboundedModels) {
    {  // x1 + x2 >= 3 with x <= 1: no entering variable for the row.
        DenseLp lp(1, 2);
        lp.a = {{1.0, 1.0}};
        lp.colUpper = {1.0, 1.0};
        lp.rowLower = {3.0};
        lp.cost = {1.0, 2.0};
        LpRun run(lp);
        run.params.setSpxInt(SpxInt::StoreRays, 1);
        EXPECT_EQ(run.dual(), Ending::Entering);
        EXPECT_EQ(run.result->status, ModelStatus::Infeasible);
        EXPECT_TRUE(run.result->dualRay.has_value());
        EXPECT_TRUE(sameBoundsAndCosts(*run.problem, lp));
    }
    {  // min -x1 s.t. -x1 + x2 <= 1: the artificial box holds x1 at 1e8.
        DenseLp lp(1, 2);
        lp.a = {{-1.0, 1.0}};
        lp.cost = {-1.0, 0.0};
        lp.rowUpper = {1.0};
        LpRun run(lp);
        EXPECT_EQ(run.dualModule(), ModelStatus::Unbounded);
    }
}

TEST(DualEngine, CostShiftingAndArtificialBoxes) {
    {  // With simplex integer 70 = 0 the first ratio test shifts the entering cost.
        KnownOptimumLp known(20, 30, 77, 0.15, false);
        LpRun run(known.lp);
        DualSimplexEngine engine(20, 30);
        auto spy = std::make_shared<ShiftSpy>(engine);
        engine.pricing = spy;
        EXPECT_EQ(run.solveWith(engine), Ending::Leaving);
        ASSERT_TRUE(spy->seen);
        EXPECT_EQ(spy->reducedCost, spy->product);
    }
    {  // Boxes of width 1e8 at the nearer bound; free nonbasic variables stay free.
        DenseLp lp(1, 4);
        lp.a = {{1.0, 1.0, 1.0, 1.0}};
        lp.colLower = {0.0, -kInf, -kInf, 0.0};
        lp.colUpper = {kInf, 5.0, kInf, 1e9};
        lp.rowLower = {1.0};
        LpRun run(lp);
        DualSimplexEngine engine(1, 4);
        engine.setup(*run.problem, *run.result, run.factor, *run.matrix, run.pool, run.params, &run.control, run.logger,
                     true);
        ModelResult& r = *run.result;
        r.basis[0] = BasisStatus::Superbasic;
        r.primal[0] = 3.0;
        engine.resetBounds(0);
        EXPECT_EQ(run.problem->lower()[0], 0.0);
        EXPECT_EQ(run.problem->upper()[0], 1e8);
        r.basis[1] = BasisStatus::Superbasic;
        r.primal[1] = 4.0;
        engine.resetBounds(1);
        EXPECT_EQ(run.problem->lower()[1], 5.0 - 1e8);
        EXPECT_EQ(run.problem->upper()[1], 5.0);
        ASSERT_EQ(r.basis[2], BasisStatus::Free);
        engine.resetBounds(2);
        EXPECT_LT(run.problem->lower()[2], -1e100);
        EXPECT_GT(run.problem->upper()[2], 1e100);
        // A finite range wider than the box is narrowed at its nearer bound.
        r.basis[3] = BasisStatus::AtUpper;
        r.primal[3] = 1e9;
        engine.resetBounds(3);
        EXPECT_EQ(run.problem->lower()[3], 1e9 - 1e8);
        EXPECT_EQ(run.problem->upper()[3], 1e9);
    }
}

TEST(DualEngine, LimitsEndTheSolveWithTheProblemRestored) {
    KnownOptimumLp known(40, 60, 13, 0.1, false);
    LpRun run(known.lp);
    run.params.setSpxInt(SpxInt::MaxIterations, 2);
    EXPECT_EQ(run.dual(), Ending::IterationLimit);
    EXPECT_EQ(run.result->simplexIterations, 2);
    EXPECT_TRUE(sameBoundsAndCosts(*run.problem, known.lp));
}

TEST(DualEngine, BreakpointPassingStopsWhereTheSlopesReachTheTarget) {
    LpRun run(twoByTwo());
    DualSimplexEngine engine(2, 2);
    engine.setup(*run.problem, *run.result, run.factor, *run.matrix, run.pool, run.params, &run.control, run.logger,
                 true);
    engine.breakpoints = run.pool.breakpoints.get();
    const double ratios[] = {0.5, 0.1, 0.9, 0.3, 0.7};
    for (int k = 0; k < 5; ++k) {
        BreakpointRecord& b = engine.breakpoints[k];
        b = BreakpointRecord{};
        b.harrisRatio = ratios[k];
        b.slope = 1.0;
        b.variable = k;
    }
    engine.breakpointCount = 5;
    const int f = engine.passBreakpoints(2.5);
    ASSERT_EQ(f, 2);
    EXPECT_DOUBLE_EQ(engine.breakpoints[f].harrisRatio, 0.5);
    for (int k = 0; k < f; ++k) EXPECT_LT(engine.breakpoints[k].harrisRatio, 0.5);
    EXPECT_EQ(engine.passBreakpoints(10.0), 5);
    EXPECT_EQ(engine.passBreakpoints(0.5), 0);
}
