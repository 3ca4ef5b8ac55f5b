#include <gtest/gtest.h>

#include <cstring>

#include "EngineTestSupport.h"
#include "simplex/MarkedIndexSet.h"
#include "simplex/WarmStartEngines.h"

using namespace enginetest;

namespace {

// An assignment-like LP with tied costs: k sources with supply at most 1 each, k sinks with
// demand at least 1 each, costs 1 or 2. Its optimum is highly degenerate (many basic
// columns at 0) and has many optimal bases.
DenseLp tiedAssignment(int k, uint32_t seed) {
    DenseLp lp(2 * k, k * k);
    std::mt19937 rng(seed);
    for (int s = 0; s < k; ++s)
        for (int t = 0; t < k; ++t) {
            const int j = s * k + t;
            lp.a[size_t(s)][size_t(j)] = 1.0;
            lp.a[size_t(k + t)][size_t(j)] = 1.0;
            lp.cost[size_t(j)] = 1.0 + double(rng() % 2);
            lp.colUpper[size_t(j)] = 1.0;
        }
    for (int s = 0; s < k; ++s) lp.rowUpper[size_t(s)] = 1.0;
    for (int t = 0; t < k; ++t) lp.rowLower[size_t(k + t)] = 1.0;
    return lp;
}

struct WarmStartRun : LpRun {
    explicit WarmStartRun(const DenseLp& lp) : LpRun(lp) {
        EXPECT_EQ(primalModule(), ModelStatus::Optimal);
        n = problem->numColumns();
        m = problem->numRows();
        enter.reset(n + m);
        leave.reset(n + m);
    }
    // E = slacks of every row, L = the basic columns.
    void centralSets() {
        for (int i = 0; i < m; ++i) enter.add(n + i);
        for (int p = 0; p < m; ++p)
            if (result->basisHeader[size_t(p)] < n) leave.add(result->basisHeader[size_t(p)]);
    }
    int basicIn(const MarkedIndexSet& set) const {
        int count = 0;
        for (int p = 0; p < m; ++p) count += set.contains(result->basisHeader[size_t(p)]);
        return count;
    }
    template <typename Engine, typename Expected>
    void runExpecting(int budget) {
        Engine engine(m, n);
        EXPECT_THROW(engine.solve(*problem, *result, factor, *matrix, pool, params, &control, logger, budget, enter,
                                  leave),
                     Expected);
    }
    // Returns the pivots of each engine.
    std::pair<int, int> dualThenPrimal() {
        const int start = result->simplexIterations;
        runExpecting<DualWarmStartSimplexEngine, CannotFindLeavingVarException>(50);
        const int middle = result->simplexIterations;
        runExpecting<PrimalWarmStartSimplexEngine, CannotFindEnteringVarException>(50);
        return {middle - start, result->simplexIterations - middle};
    }
    int n = 0, m = 0;
    MarkedIndexSet enter, leave;
};

bool sameData(const ProblemData& a, const ProblemData& b) {
    const size_t bytes = sizeof(double) * size_t(a.numColumns() + a.numRows());
    return std::memcmp(a.lower(), b.lower(), bytes) == 0 && std::memcmp(a.upper(), b.upper(), bytes) == 0 &&
           std::memcmp(a.objective(), b.objective(), bytes) == 0;
}

}  // namespace

TEST(WarmStartEngines, RefuseANonOptimalStartOrOtherSizesBeforeReadingAnything) {
    WarmStartRun run(tiedAssignment(4, 1));
    run.centralSets();
    const ModelResult before(*run.result);
    {
        PrimalWarmStartSimplexEngine wrongRows(run.m + 1, run.n);
        EXPECT_THROW(wrongRows.solve(*run.problem, *run.result, run.factor, *run.matrix, run.pool, run.params,
                                     &run.control, run.logger, 50, run.enter, run.leave),
                     InvalidOperationException);
        DualWarmStartSimplexEngine wrongColumns(run.m, run.n - 1);
        EXPECT_THROW(wrongColumns.solve(*run.problem, *run.result, run.factor, *run.matrix, run.pool, run.params,
                                        &run.control, run.logger, 50, run.enter, run.leave),
                     InvalidOperationException);
    }
    run.result->status = ModelStatus::Unknown;
    run.runExpecting<PrimalWarmStartSimplexEngine, InvalidOperationException>(50);
    run.runExpecting<DualWarmStartSimplexEngine, InvalidOperationException>(50);
    EXPECT_EQ(run.result->basis, before.basis);
    EXPECT_EQ(run.result->primal, before.primal);
    EXPECT_EQ(run.result->simplexIterations, before.simplexIterations);
}

TEST(WarmStartEngines, NothingToDoReturnsWithResultFactorAndProblemUntouched) {
    WarmStartRun run(tiedAssignment(4, 2));
    // L holds only nonbasic columns, E is empty.
    for (int j = 0; j < run.n; ++j)
        if (run.result->basis[size_t(j)] != BasisStatus::Basic) run.leave.add(j);
    const ModelResult before(*run.result);
    const std::unique_ptr<ProblemData> data = run.problem->clone();
    SimplexBasisFactor fresh;
    PrimalWarmStartSimplexEngine primal(run.m, run.n);
    DualWarmStartSimplexEngine dual(run.m, run.n);
    EXPECT_NO_THROW(primal.solve(*run.problem, *run.result, fresh, *run.matrix, run.pool, run.params, &run.control,
                                 run.logger, 50, run.enter, run.leave));
    EXPECT_NO_THROW(dual.solve(*run.problem, *run.result, fresh, *run.matrix, run.pool, run.params, &run.control,
                               run.logger, 50, run.enter, run.leave));
    EXPECT_EQ(fresh.lLength, 0);
    EXPECT_EQ(fresh.updateCount, 0);
    EXPECT_EQ(run.result->basis, before.basis);
    EXPECT_EQ(run.result->basisHeader, before.basisHeader);
    EXPECT_EQ(run.result->primal, before.primal);
    EXPECT_EQ(run.result->dual, before.dual);
    EXPECT_TRUE(sameData(*run.problem, *data));
}

TEST(WarmStartEngines, DualThenPrimalMoveOnTheOptimalFaceTowardTheSets) {
    for (uint32_t seed : {3u, 4u, 5u}) {
        SCOPED_TRACE(seed);
        WarmStartRun run(tiedAssignment(8, seed));
        run.centralSets();
        const double optimum = objectiveOf(*run.problem, *run.result);
        const int leaveBefore = run.basicIn(run.leave);
        const int enterBefore = run.basicIn(run.enter);
        const std::unique_ptr<ProblemData> data = run.problem->clone();

        const auto [dualPivots, primalPivots] = run.dualThenPrimal();
        EXPECT_GT(dualPivots, 0);
        EXPECT_GT(primalPivots, 0);
        EXPECT_NEAR(objectiveOf(*run.problem, *run.result), optimum, 1e-7);
        EXPECT_LT(largestViolation(*run.problem, *run.result), 1e-7);
        EXPECT_LT(run.basicIn(run.leave), leaveBefore);
        EXPECT_GE(run.basicIn(run.enter), enterBefore);
        EXPECT_TRUE(sameData(*run.problem, *data));
        int basic = 0;
        for (uint8_t s : run.result->basis) basic += s == BasisStatus::Basic;
        EXPECT_EQ(basic, run.m);
        EXPECT_EQ(run.result->numMarks, 0);
    }
}

TEST(WarmStartEngines, PrimalBudgetIsFiftyWhateverTheCallerPasses) {
    std::vector<std::vector<int32_t>> heads;
    std::vector<int> iterations;
    for (int budget : {0, 1, 1000}) {
        WarmStartRun run(tiedAssignment(8, 6));
        run.centralSets();
        const int before = run.result->simplexIterations;
        run.runExpecting<PrimalWarmStartSimplexEngine, CannotFindEnteringVarException>(budget);
        iterations.push_back(run.result->simplexIterations - before);
        heads.push_back(run.result->basisHeader);
    }
    EXPECT_GT(iterations[0], 0);
    EXPECT_LE(iterations[0], 50);
    EXPECT_EQ(iterations[1], iterations[0]);
    EXPECT_EQ(iterations[2], iterations[0]);
    EXPECT_EQ(heads[1], heads[0]);
    EXPECT_EQ(heads[2], heads[0]);
}

TEST(WarmStartEngines, DualBudgetLimitsTheSelections) {
    WarmStartRun none(tiedAssignment(8, 7));
    none.centralSets();
    const int before = none.result->simplexIterations;
    none.runExpecting<DualWarmStartSimplexEngine, CannotFindLeavingVarException>(0);
    EXPECT_EQ(none.result->simplexIterations, before);

    WarmStartRun one(tiedAssignment(8, 7));
    one.centralSets();
    one.runExpecting<DualWarmStartSimplexEngine, CannotFindLeavingVarException>(1);
    EXPECT_LE(one.result->simplexIterations - before, 1);
}

// With E holding only a column that appears in no row, every dual pivot would neither bring
// in a variable of E nor take out one of L: none is made, though degenerate basics abound.
TEST(WarmStartEngines, DualMakesNoPivotThatServesNeitherSet) {
    DenseLp lp = tiedAssignment(8, 8);
    lp.n += 1;
    for (auto& row : lp.a) row.push_back(0.0);
    lp.cost.push_back(0.0);
    lp.colLower.push_back(0.0);
    lp.colUpper.push_back(1.0);
    WarmStartRun run(lp);
    ASSERT_NE(run.result->basis[size_t(run.n - 1)], BasisStatus::Basic);
    run.enter.add(run.n - 1);
    int degenerate = 0;
    for (int p = 0; p < run.m; ++p) {
        const int b = run.result->basisHeader[size_t(p)];
        degenerate += b < run.n && std::fabs(run.result->primal[size_t(b)]) < 1e-9;
    }
    ASSERT_GT(degenerate, 0);
    const std::vector<int32_t> head = run.result->basisHeader;
    const int before = run.result->simplexIterations;
    run.runExpecting<DualWarmStartSimplexEngine, CannotFindLeavingVarException>(50);
    EXPECT_EQ(run.result->simplexIterations, before);
    EXPECT_EQ(run.result->basisHeader, head);
}

TEST(WarmStartEngines, IdenticalSeedsGiveIdenticalPivots) {
    std::vector<std::vector<int32_t>> heads;
    std::vector<std::vector<uint8_t>> statuses;
    for (int k = 0; k < 2; ++k) {
        WarmStartRun run(tiedAssignment(8, 9));
        run.centralSets();
        run.dualThenPrimal();
        heads.push_back(run.result->basisHeader);
        statuses.push_back(run.result->basis);
    }
    EXPECT_EQ(heads[0], heads[1]);
    EXPECT_EQ(statuses[0], statuses[1]);
}

TEST(WarmStartEngines, DualRefusesAFreeOrBetweenBoundsStart) {
    WarmStartRun run(tiedAssignment(4, 10));
    run.centralSets();
    const std::unique_ptr<ProblemData> data = run.problem->clone();
    int nonbasic = 0;
    while (run.result->basis[size_t(nonbasic)] == BasisStatus::Basic) ++nonbasic;
    run.result->basis[size_t(nonbasic)] = BasisStatus::Superbasic;
    const int before = run.result->simplexIterations;
    run.runExpecting<DualWarmStartSimplexEngine, CannotFindLeavingVarException>(50);
    EXPECT_EQ(run.result->simplexIterations, before);
    EXPECT_TRUE(sameData(*run.problem, *data));
}
