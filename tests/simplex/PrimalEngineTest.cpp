#include <gtest/gtest.h>

#include <cstring>

#include "EngineTestSupport.h"
#include "simplex/pricing/PrimalPricing.h"

using namespace enginetest;

namespace {

// min -x1 - x2 s.t. x1 + 2 x2 <= 4, 3 x1 + x2 <= 6, x >= 0; optimum (1.6, 1.2), -2.8.
DenseLp twoByTwo() {
    DenseLp lp(2, 2);
    lp.a = {{1.0, 2.0}, {3.0, 1.0}};
    lp.cost = {-1.0, -1.0};
    lp.rowUpper = {4.0, 6.0};
    return lp;
}

struct Snapshot {
    std::vector<double> lower, upper, cost;
    explicit Snapshot(const ProblemData& p)
        : lower(p.lower(), p.lower() + p.numColumns() + p.numRows()),
          upper(p.upper(), p.upper() + p.numColumns() + p.numRows()),
          cost(p.objective(), p.objective() + p.numColumns() + p.numRows()) {}
    bool same(const ProblemData& p) const {
        const size_t bytes = sizeof(double) * lower.size();
        return std::memcmp(lower.data(), p.lower(), bytes) == 0 && std::memcmp(upper.data(), p.upper(), bytes) == 0 &&
               std::memcmp(cost.data(), p.objective(), bytes) == 0;
    }
};

// Delegates to a real strategy and records what the problem data held at the first selection.
class SpyPricing : public PrimalPricing {
public:
    SpyPricing(std::unique_ptr<PrimalPricing> inner, int watched) : inner_(std::move(inner)), watched_(watched) {}
    void initialize(ProblemData& problem, SimplexMatrix& matrix, SimplexBasisFactor& factor, ModelResult& result,
                    const SimplexSettings& settings, PrimalWorkStats* stats, std::mt19937& random) override {
        problem_ = &problem;
        inner_->initialize(problem, matrix, factor, result, settings, stats, random);
    }
    int rebuildCandidates() override { return inner_->rebuildCandidates(); }
    int selectEntering(int previous, UnpackedVector& work) override {
        if (!seen) {
            seen = true;
            lower = problem_->lower()[watched_];
            upper = problem_->upper()[watched_];
            cost = problem_->objective()[watched_];
        }
        return inner_->selectEntering(previous, work);
    }
    void recordPivotColumn(double p, int r, int q, int l, const PackedVector& c) override {
        inner_->recordPivotColumn(p, r, q, l, c);
    }
    void updateAfterPivot(int r, int q, int l, const PricingVectors& v) override { inner_->updateAfterPivot(r, q, l, v); }
    void updateForCostChange(PackedVector& change, const PackedVector& c, const PricingVectors& v) override {
        inner_->updateForCostChange(change, c, v);
    }
    void resetWeights() override { inner_->resetWeights(); }

    bool seen = false;
    double lower = 0.0, upper = 0.0, cost = 0.0;

private:
    std::unique_ptr<PrimalPricing> inner_;
    int watched_;
    ProblemData* problem_ = nullptr;
};

}  // namespace

TEST(PrimalEngine, SolvesTheTwoByTwoExampleAndLeavesTheProblemUntouched) {
    LpRun run(twoByTwo());
    const Snapshot before(*run.problem);
    ASSERT_EQ(run.primal(), Ending::Entering);
    const ModelResult& r = *run.result;
    EXPECT_NEAR(r.primal[0], 1.6, 1e-12);
    EXPECT_NEAR(r.primal[1], 1.2, 1e-12);
    EXPECT_NEAR(objectiveOf(*run.problem, r), -2.8, 1e-12);
    EXPECT_EQ(r.basis[0], BasisStatus::Basic);
    EXPECT_EQ(r.basis[1], BasisStatus::Basic);
    EXPECT_EQ(r.basis[2], BasisStatus::AtUpper);
    EXPECT_EQ(r.basis[3], BasisStatus::AtUpper);
    EXPECT_EQ(r.status, ModelStatus::Unknown);
    EXPECT_TRUE(before.same(*run.problem));
}

TEST(PrimalEngine, ReachesTheKnownOptimumWithEveryPricing) {
    struct Setting {
        int pricing;
        int dantzig;
    };
    const Setting settings[] = {{-1, 0}, {1, 0}, {2, 0}, {3, 0}, {-1, 1}};
    const int sizes[][2] = {{10, 15}, {40, 60}, {120, 200}, {300, 500}};
    for (const Setting& s : settings) {
        for (const auto& size : sizes) {
            for (uint32_t seed = 1; seed <= 2; ++seed) {
                KnownOptimumLp known(size[0], size[1], seed * 7919u + uint32_t(size[0]), size[0] >= 120 ? 0.03 : 0.1);
                LpRun run(known.lp);
                const Snapshot before(*run.problem);
                run.params.setSpxInt(SpxInt::PrimalPricingInUse, s.pricing);
                run.params.setSpxInt(SpxInt::DantzigPricing, s.dantzig);
                SCOPED_TRACE("pricing " + std::to_string(s.pricing) + " dantzig " + std::to_string(s.dantzig) +
                             " size " + std::to_string(size[0]) + " seed " + std::to_string(seed));
                EXPECT_EQ(run.primal(), Ending::Entering);
                EXPECT_TRUE(run.measuredOptimal());
                EXPECT_LT(largestViolation(*run.problem, *run.result), 1e-7);
                EXPECT_NEAR(objectiveOf(*run.problem, *run.result), known.optimum,
                            1e-7 * (1.0 + std::fabs(known.optimum)));
                EXPECT_TRUE(before.same(*run.problem));
            }
        }
    }
}

TEST(PrimalEngine, OptimalStartInfeasibleAndUnboundedModels) {
    {  // Already optimal: no iteration, same basis.
        LpRun run(twoByTwo());
        ASSERT_EQ(run.primal(), Ending::Entering);
        const std::vector<uint8_t> basis = run.result->basis;
        const int iterations = run.result->simplexIterations;
        EXPECT_EQ(run.primal(), Ending::Entering);
        EXPECT_EQ(run.result->simplexIterations, iterations);
        EXPECT_EQ(run.result->basis, basis);
    }
    {  // x1 + x2 >= 3 with x <= 1, plus a row that needs a pivot first.
        DenseLp lp(2, 3);
        lp.a = {{1.0, 1.0, 0.0}, {1.0, 0.0, 1.0}};
        lp.colUpper = {1.0, 1.0, 1.0};
        lp.rowLower = {3.0, 0.5};
        lp.cost = {1.0, 1.0, 1.0};
        LpRun run(lp);
        run.params.setSpxInt(SpxInt::StoreRays, 1);
        const Snapshot before(*run.problem);
        EXPECT_EQ(run.primal(), Ending::Entering);
        EXPECT_EQ(run.result->status, ModelStatus::Infeasible);
        EXPECT_TRUE(run.result->dualRay.has_value());
        EXPECT_TRUE(before.same(*run.problem));
    }
    {  // min -x1 - x3 s.t. -x1 + x2 <= 1, x2 + x3 <= 2, x >= 0: x1 is unbounded.
        DenseLp lp(2, 3);
        lp.a = {{-1.0, 1.0, 0.0}, {0.0, 1.0, 1.0}};
        lp.cost = {-1.0, 0.0, -1.0};
        lp.rowUpper = {1.0, 2.0};
        LpRun run(lp);
        run.params.setSpxInt(SpxInt::StoreRays, 1);
        const Snapshot before(*run.problem);
        EXPECT_EQ(run.primal(), Ending::Leaving);
        EXPECT_EQ(run.result->status, ModelStatus::Unbounded);
        ASSERT_TRUE(run.result->primalRay.has_value());
        EXPECT_GT((*run.result->primalRay)[0], 0.0);
        EXPECT_TRUE(before.same(*run.problem));
    }
}

TEST(PrimalEngine, LimitsAndCtrlCEndTheSolveWithTheProblemRestored) {
    KnownOptimumLp known(40, 60, 11);
    {
        LpRun run(known.lp);
        const Snapshot before(*run.problem);
        run.params.setSpxInt(SpxInt::MaxIterations, 3);
        EXPECT_EQ(run.primal(), Ending::IterationLimit);
        EXPECT_EQ(run.result->simplexIterations, 3);
        EXPECT_TRUE(before.same(*run.problem));
    }
    {
        LpRun run(known.lp);
        const Snapshot before(*run.problem);
        onCtrlCSignal(SIGINT);
        const Ending e = run.primal();
        resetCtrlCCount();
        EXPECT_EQ(e, Ending::CtrlC);
        EXPECT_TRUE(before.same(*run.problem));
    }
}

TEST(PrimalEngine, InfeasibleBasicVariableTakesThePhaseOneBoxAndReturns) {
    // x1 - x2 <= 0.999 with x1 in [1, 2] and x2 in [0, 1] at their lower bounds: the slack
    // starts at 1, 1e-3 above its box.
    DenseLp lp(1, 2);
    lp.a = {{1.0, -1.0}};
    lp.colLower = {1.0, 0.0};
    lp.colUpper = {2.0, 1.0};
    lp.rowUpper = {0.999};
    lp.rowLower = {-10.0};
    lp.cost = {1.0, 1.0};
    LpRun run(lp);
    PrimalSimplexEngine engine(1, 2);
    auto spy = std::make_unique<SpyPricing>(std::make_unique<PrimalSteepestEdgePricing>(), 2);
    SpyPricing& seen = *spy;
    engine.installPricing(std::move(spy));
    EXPECT_EQ(run.solveWith(engine), Ending::Entering);
    ASSERT_TRUE(seen.seen);
    EXPECT_EQ(seen.lower, 0.999);
    EXPECT_EQ(seen.upper, DBL_MAX);
    EXPECT_EQ(seen.cost, 1e8);
    EXPECT_EQ(engine.phaseState[2], 0);
    EXPECT_NEAR(run.result->primal[1], 0.001, 1e-12);
    EXPECT_EQ(run.problem->upper()[2], 0.999);
    EXPECT_EQ(run.problem->objective()[2], 0.0);
}

TEST(PrimalEngine, DantzigSettingReplacesThePricingAtEverySolve) {
    LpRun run(KnownOptimumLp(20, 30, 3).lp);
    run.params.setSpxInt(SpxInt::DantzigPricing, 1);
    PrimalSimplexEngine engine(20, 30);
    engine.installPricing(std::make_unique<PrimalDevexPricing>());
    run.solveWith(engine);
    EXPECT_NE(dynamic_cast<PrimalDantzigPricing*>(engine.pricing.get()), nullptr);
    engine.installPricing(std::make_unique<PrimalSteepestEdgePricing>());
    run.result = makeSlackBasisResult(*run.problem, run.params);
    run.solveWith(engine);
    EXPECT_NE(dynamic_cast<PrimalDantzigPricing*>(engine.pricing.get()), nullptr);

    // Without it an installed object stays.
    run.params.setSpxInt(SpxInt::DantzigPricing, 0);
    run.result = makeSlackBasisResult(*run.problem, run.params);
    engine.installPricing(std::make_unique<PrimalDevexPricing>());
    PrimalPricing* installed = engine.pricing.get();
    run.solveWith(engine);
    EXPECT_EQ(engine.pricing.get(), installed);
}

TEST(PrimalEngine, SameSeedRepeatsTheRun) {
    KnownOptimumLp known(120, 200, 21, 0.03);
    LpRun a(known.lp), b(known.lp);
    a.params.setSpxReal(SpxReal::RandomSeed, 12.0);
    b.params.setSpxReal(SpxReal::RandomSeed, 12.0);
    EXPECT_EQ(a.primal(), Ending::Entering);
    EXPECT_EQ(b.primal(), Ending::Entering);
    EXPECT_EQ(a.result->simplexIterations, b.result->simplexIterations);
    EXPECT_EQ(a.result->basis, b.result->basis);
    EXPECT_EQ(a.result->basisHeader, b.result->basisHeader);
}

TEST(PrimalEngine, ModelWithoutRows) {
    DenseLp lp(0, 3);
    lp.cost = {-1.0, 2.0, -0.5};
    lp.colLower = {0.0, -1.0, -kInf};
    lp.colUpper = {3.0, 4.0, 2.0};
    {
        LpRun run(lp);
        EXPECT_EQ(run.primal(), Ending::Entering);
        EXPECT_EQ(run.result->primal[0], 3.0);
        EXPECT_EQ(run.result->primal[1], -1.0);
        EXPECT_EQ(run.result->primal[2], 2.0);
    }
    lp.cost[2] = 0.5;  // x3 has no lower bound
    LpRun run(lp);
    EXPECT_EQ(run.primal(), Ending::Leaving);
    EXPECT_EQ(run.result->status, ModelStatus::Unbounded);
}
