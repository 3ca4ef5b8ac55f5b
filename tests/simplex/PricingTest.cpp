#include <gtest/gtest.h>

#include <cmath>

#include "EngineTestSupport.h"
#include "simplex/DualColumnSubset.h"
#include "simplex/pricing/DualPricing.h"
#include "simplex/pricing/PrimalPartialPricing.h"
#include "simplex/pricing/PrimalPricing.h"
#include "simplex/pricing/RowCostBias.h"
#include "simplex/pricing/SuperbasicPricing.h"

using namespace enginetest;

namespace {

// A run whose basis is factorised and whose values and duals are computed (engine setup).
struct Prepared {
    LpRun run;
    PrimalSimplexEngine engine;
    PrimalWorkStats stats;

    explicit Prepared(const DenseLp& lp) : run(lp), engine(lp.m, lp.n), stats(SimplexSettings::read(run.params), lp.n, lp.m) {
        engine.setup(*run.problem, *run.result, run.factor, *run.matrix, run.pool, run.params, &run.control,
                     run.logger, true);
    }
    void initialize(PrimalPricing& p) {
        p.initialize(*run.problem, *run.matrix, run.factor, *run.result, engine.settings, &stats, run.pool.random);
    }
};

// n columns in one row, every column attractive at its lower bound (cost -1 - j/100).
DenseLp attractiveColumns(int m, int n) {
    DenseLp lp(m, n);
    for (int j = 0; j < n; ++j) {
        lp.a[size_t(j % m)][size_t(j)] = 1.0;
        lp.cost[size_t(j)] = -1.0 - j / 100.0;
        lp.colUpper[size_t(j)] = 1.0;
    }
    for (int i = 0; i < m; ++i) lp.rowUpper[size_t(i)] = 1.0;
    return lp;
}

}  // namespace

TEST(PrimalPricing, PreviousLeavingVariableIsNeverChosen) {
    for (int kind : {-1, 1, 2, 3}) {
        Prepared p(attractiveColumns(5, 20));
        std::unique_ptr<PrimalPricing> pricing = createPrimalPricing(kind);
        p.initialize(*pricing);
        pricing->rebuildCandidates();
        const int best = pricing->selectEntering(-1, p.run.pool.unpacked[0].operator*());
        ASSERT_EQ(best, 19) << kind;  // the most negative cost, unit weights
        const int next = pricing->selectEntering(best, p.run.pool.unpacked[0].operator*());
        EXPECT_NE(next, best) << kind;
        EXPECT_GE(next, 0) << kind;
    }
    // Dantzig too.
    Prepared p(attractiveColumns(5, 20));
    PrimalDantzigPricing dantzig;
    p.initialize(dantzig);
    dantzig.rebuildCandidates();
    EXPECT_EQ(dantzig.selectEntering(-1, *p.run.pool.unpacked[0]), 19);
    EXPECT_NE(dantzig.selectEntering(19, *p.run.pool.unpacked[0]), 19);
}

TEST(PrimalPricing, ListedEntryBelowTheThresholdKeepsItsPlaceAsRemoved) {
    Prepared p(attractiveColumns(5, 20));
    PrimalDevexPricing pricing;
    p.initialize(pricing);
    pricing.rebuildCandidates();
    const int listed = pricing.candidateCount();
    p.run.result->dual[7] = 0.0;  // no longer attractive
    pricing.selectEntering(7, *p.run.pool.unpacked[0]);
    EXPECT_EQ(pricing.candidateValue(7), kRemovedCandidate);
    EXPECT_EQ(pricing.candidateCount(), listed);
    for (int k = 0; k < 30; ++k) EXPECT_NE(pricing.selectEntering(-1, *p.run.pool.unpacked[0]), 7);
}

TEST(PrimalPricing, ExamineCountFollowsTheFactorDensity) {
    Prepared p(attractiveColumns(5, 20));
    PrimalDevexPricing pricing;
    p.initialize(pricing);
    p.run.factor.elementCount = 2 * 5;  // about 2 live elements per row
    EXPECT_EQ(pricing.examineCount(50000), 5000);
    p.run.factor.elementCount = 100 * 5;  // rho 100: 100 / 80 * L > L
    EXPECT_EQ(pricing.examineCount(50000), 50001);
    p.run.factor.elementCount = 2;
    EXPECT_EQ(pricing.examineCount(50000), 2500 > 2000 ? 2500 : 2000);
}

TEST(PrimalPricing, WeightAccuracyResetsTheFramework) {
    Prepared p(attractiveColumns(3, 6));
    PrimalDevexPricing pricing;
    p.initialize(pricing);
    // A column whose recorded weight disagrees with the computed reference norm by far.
    pricing.setWeight(0, 500.0);
    PackedVector column;
    column.reserve(3);
    column.indices[0] = 0;
    column.values[0] = 2.0;
    column.count = 1;
    pricing.recordPivotColumn(2.0, 0, 0, 6, column);
    EXPECT_EQ(pricing.referenceNorm(), 1.0);
    EXPECT_EQ(pricing.weight(6), std::max(1.0 / 4.0, 0.1));
    EXPECT_EQ(pricing.weight(3), 1.0);
}

TEST(PrimalPartialPricing, SwitchesToFullModeOnNearlySquareModels) {
    Prepared p(attractiveColumns(18, 20));  // m > 0.85 n
    PrimalPartialPricing pricing;
    p.initialize(pricing);
    EXPECT_FALSE(pricing.fullMode());
    EXPECT_EQ(pricing.rebuildCandidates(), 1);
    EXPECT_TRUE(pricing.fullMode());
}

TEST(PrimalPartialPricing, AnswersRefreshNineTimesThenNone) {
    Prepared p(attractiveColumns(5, 4000));
    PrimalPartialPricing pricing;
    p.initialize(pricing);
    EXPECT_EQ(pricing.targetSize(), 700);
    EXPECT_EQ(pricing.rebuildCandidates(), 0);
    EXPECT_FALSE(pricing.fullMode());
    EXPECT_GT(pricing.structuralCount(), 0);
    // Every candidate rejected: the list is not empty, but nothing is eligible.
    for (int j = 0; j < 4005; ++j) {
        p.run.result->marks[size_t(j)] = 1;
        ++p.run.result->numMarks;
    }
    for (int k = 1; k <= 9; ++k) EXPECT_EQ(pricing.selectEntering(-1, *p.run.pool.unpacked[0]), -2) << k;
    EXPECT_EQ(pricing.selectEntering(-1, *p.run.pool.unpacked[0]), -1);
    EXPECT_EQ(pricing.selectEntering(-1, *p.run.pool.unpacked[0]), -2);
}

TEST(SuperbasicPricing, OffersFreeVariablesBySweepAndGivesUpAfterFour) {
    // Columns 0 and 1 free with costs 1e-8 and 1e-11 (slack basis: d = c), column 2 at lower.
    DenseLp lp(2, 3);
    lp.a = {{1.0, 1.0, 1.0}, {1.0, -1.0, 2.0}};
    lp.colLower = {-kInf, -kInf, 0.0};
    lp.cost = {1e-8, 1e-11, 1.0};
    lp.rowLower = {-5.0, -5.0};
    lp.rowUpper = {5.0, 5.0};
    Prepared p(lp);
    ASSERT_EQ(p.run.result->basis[0], BasisStatus::Free);
    SuperbasicPricing pricing(2, 3);
    p.initialize(pricing);
    UnpackedVector& work = *p.run.pool.unpacked[0];
    EXPECT_EQ(pricing.selectEntering(-1, work), 0);
    EXPECT_EQ(pricing.passes(), 1);
    EXPECT_DOUBLE_EQ(p.run.result->dual[0], 1e-8);
    // The offered variable has moved on: nothing else qualifies in the remaining sweeps.
    p.run.result->basis[0] = BasisStatus::AtLower;
    EXPECT_EQ(pricing.selectEntering(-1, work), -1);
    EXPECT_EQ(pricing.passes(), 3);
    EXPECT_EQ(pricing.selectEntering(-1, work), -1);

    // A superbasic variable is offered even with a zero reduced cost.
    Prepared q(lp);
    q.run.result->basis[0] = q.run.result->basis[1] = BasisStatus::AtLower;
    q.run.result->basis[2] = BasisStatus::Superbasic;
    q.run.problem->objective()[2] = 0.0;  // skipped in the first sweep by its cost
    SuperbasicPricing other(2, 3);
    q.initialize(other);
    EXPECT_EQ(other.selectEntering(-1, *q.run.pool.unpacked[0]), 2);
    EXPECT_EQ(other.passes(), 1);
}

TEST(DualPricing, SelectionBudgetAndWholeListScan) {
    // 150 rows, all violated at the slack basis.
    DenseLp lp(150, 150);
    for (int i = 0; i < 150; ++i) {
        lp.a[size_t(i)][size_t(i)] = 1.0;
        lp.rowLower[size_t(i)] = 1.0 + i;
        lp.cost[size_t(i)] = 1.0;
    }
    Prepared p(lp);
    DualWorkStats stats(p.engine.settings, 150, 150);
    for (double v : {0.0, 0.5, -2.0}) {
        p.run.params.setSpxReal(SpxReal::SelectionBudgetExponent, v);
        p.engine.settings = SimplexSettings::read(p.run.params);
        DualSteepestEdgePricing pricing;
        pricing.initialize(*p.run.problem, p.run.factor, *p.run.result, p.engine.settings, *p.run.pool.unpacked[3],
                           *p.run.pool.unpacked[6], &stats, nullptr, p.run.pool.random);
        EXPECT_EQ(pricing.selectionBudget(), std::max(80, int(std::floor(std::pow(10.0, v) * 200.0)))) << v;
    }
    p.run.params.setSpxReal(SpxReal::SelectionBudgetExponent, -2.0);
    p.engine.settings = SimplexSettings::read(p.run.params);
    DualDevexPricing pricing;
    pricing.initialize(*p.run.problem, p.run.factor, *p.run.result, p.engine.settings, *p.run.pool.unpacked[3],
                       *p.run.pool.unpacked[6], &stats, nullptr, p.run.pool.random);
    pricing.rebuildInfeasibilities();
    ASSERT_EQ(pricing.candidates().count, 150);
    stats.selectionWork = 0.0;
    EXPECT_GE(pricing.selectLeaving(-1), 0);
    EXPECT_EQ(stats.selectionWork, 80.0);
    p.run.result->primalResidual = 0.01;  // > 0.001 and > 1e-8 * largest violation
    stats.selectionWork = 0.0;
    const int row = pricing.selectLeaving(-1);
    EXPECT_EQ(stats.selectionWork, 150.0);
    EXPECT_EQ(row, 149);  // the largest violation among equal weights
}

TEST(DualPricing, FrameworkOfAllRowsHasNoConstant) {
    Prepared p(attractiveColumns(3, 6));
    DualDevexPricing pricing;
    DualWorkStats stats(p.engine.settings, 6, 3);
    pricing.initialize(*p.run.problem, p.run.factor, *p.run.result, p.engine.settings, *p.run.pool.unpacked[3],
                       *p.run.pool.unpacked[6], &stats, nullptr, p.run.pool.random);
    EXPECT_EQ(pricing.frameworkConstant(), 1.0);
    PackedVector rho, column;
    rho.reserve(3);
    column.reserve(3);
    for (int r = 0; r < 3; ++r) {
        rho.clear();
        rho.indices[0] = r;
        rho.values[0] = 1.0;
        rho.count = 1;
        p.engine.loadColumn(column, r);
        pricing.prepareWeightUpdate(rho, *p.run.pool.unpacked[1], *p.run.pool.unpacked[6], *p.run.pool.unpacked[3],
                                    column, 1.0, r, r);
        p.run.pool.unpacked[1]->clear();
        column.clear();
    }
    EXPECT_EQ(pricing.frameworkConstant(), 0.0);
}

TEST(RowCostBias, FirstUpdatesAndBanditSettings) {
    RowCostBias bias(10, 20, SimplexSettings::read(ParameterTable()));
    bias.noteSelection();
    bias.step = 0.5;
    bias.violation = 2.0;
    bias.leavingURowCount = 3;
    bias.leavingUColumnCount = 170;
    bias.lastRowEtaLength = 4;
    bias.update();
    EXPECT_EQ(bias.thresholdArm, 0);
    for (int j = 0; j < 10; ++j) {
        EXPECT_EQ(bias.bucketBandit.counts[size_t(j)], 0.0);
        EXPECT_EQ(bias.bucketMultipliers[j], 1.0);
    }
    EXPECT_EQ(bias.multiplier(5, 1, 169), 1.0);  // bucket 9
    // Without a selection in between, an update changes nothing.
    const int updates = bias.updateCount;
    bias.update();
    EXPECT_EQ(bias.updateCount, updates);
    // The penalty stays off during the first 1000 updates, whatever the rewards.
    for (int k = 0; k < 999; ++k) {
        bias.noteSelection();
        bias.step = 1.0;
        bias.leavingURowCount = k % 2 ? 1 : 50;
        bias.update();
        ASSERT_EQ(bias.penaltyEnabled, 0) << k;
    }
    EXPECT_THROW(DiscountedArmStats(2, 1.5, 0.5, 1.0), ArgumentOutOfRangeException);
    EXPECT_THROW(DiscountedArmStats(2, -0.1, 0.5, 1.0), ArgumentOutOfRangeException);
    EXPECT_THROW(DiscountedArmStats(2, 0.5, 0.5, -1.0), ArgumentOutOfRangeException);
    EXPECT_NO_THROW(DiscountedArmStats(2, 1.0, 0.0, 0.0));
}

TEST(DualColumnSubset, SmallSelectionsAndDenseSelectionsGiveNone) {
    // 20 columns: column j has j % 3 + 1 entries.
    DenseLp lp(3, 20);
    for (int j = 0; j < 20; ++j)
        for (int i = 0; i <= j % 3; ++i) lp.a[size_t(i)][size_t(j)] = 1.0;
    const std::unique_ptr<ProblemData> problem = lp.build();
    std::vector<double> d(23, 1.0);
    d[0] = d[1] = 0.0;  // exactly n / 10 small reduced costs
    EXPECT_EQ(buildDualColumnSubset(*problem, d.data(), 0.5), nullptr);
    d[2] = 0.0;  // three: 1 + 2 + 3 of 39 non-zeros
    auto subset = buildDualColumnSubset(*problem, d.data(), 0.5);
    ASSERT_NE(subset, nullptr);
    EXPECT_EQ(subset->columns, (std::vector<int32_t>{0, 1, 2}));
    EXPECT_EQ(subset->matrix->numCols(), 3);
    // All but the single-entry columns: more than 90 % of the non-zeros.
    std::fill(d.begin(), d.end(), 0.0);
    d[0] = 1.0;
    EXPECT_EQ(buildDualColumnSubset(*problem, d.data(), 0.5), nullptr);
}
