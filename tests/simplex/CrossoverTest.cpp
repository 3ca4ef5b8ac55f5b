// Crossover engine: status classification, the primal and dual push ratio tests, the start
// basis and polishing decisions, the crash polishing drivers, and whole runs on small LPs
// that bound free variables, give up unmovable variables and exhaust the history.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>

#include "EngineTestSupport.h"
#include "model/CompressedSparseMatrix.h"
#include "simplex/crash/CrashPolishing.h"
#include "simplex/crossover/CrossoverEngine.h"

using namespace enginetest;

namespace {

TEST(CrossoverClassify, StatusFromValueReducedCostAndBounds) {
    struct Case {
        double x, d, l, u;
        uint8_t status;
    };
    const Case cases[] = {
        {0.5, 0, 0, 1, BasisStatus::AtLower},     // exactly in the middle: lower
        {0.6, 0, 0, 1, BasisStatus::AtUpper},
        {5, -1, 0, 10, BasisStatus::AtLower},     // range beyond |d|: the nearer bound
        {5, -20, 0, 10, BasisStatus::AtUpper},    // |d| beyond the range: its sign
        {2, 0, 2, 2, BasisStatus::Fixed},
        {3, 1, -1e101, 1e101, BasisStatus::Free},
        {7, 0, 0, 1e101, BasisStatus::AtLower},
        {-7, 0, -1e101, 0, BasisStatus::AtUpper},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CrossoverEngine::classifyStatus(c.x, c.d, c.l, c.u), c.status) << c.x << " " << c.d << " " << c.l;
}

// An engine bound by hand to a problem and a result, for the ratio tests and the start.
struct BoundEngine {
    std::unique_ptr<ProblemData> problem;
    ParameterTable params;
    SolverLogger logger;
    std::unique_ptr<ModelResult> result;
    std::unique_ptr<CrossoverEngine> engine;

    explicit BoundEngine(const DenseLp& lp, int variant = 1) : problem(lp.build()) {
        result = makeSlackBasisResult(*problem, params);
        engine = std::make_unique<CrossoverEngine>(lp.m, lp.n, variant);
        engine->problem = problem.get();
        engine->result = result.get();
        engine->bindParameters(params);
    }
    double& x(int j) { return result->primal[size_t(j)]; }
    double& d(int j) { return result->dual[size_t(j)]; }
};

// ---------------------------------------------------------------------------------------------
// Primal push ratio test

// Column 0 is the pushed variable; columns 1 and 2 are basic in positions 0 and 1.
struct PrimalPush : BoundEngine {
    PackedVector w;
    static DenseLp lp(double q0Upper) {
        DenseLp p(2, 3);
        p.a = {{1, 1, 0}, {1, 0, 1}};
        p.colUpper = {q0Upper, 10, 10};
        return p;
    }
    explicit PrimalPush(double qUpper = 10) : BoundEngine(lp(qUpper)) {
        result->basisHeader = {1, 2, -1};
        x(0) = 4;
        x(1) = x(2) = 5;
        engine->enteringVariable = 0;
        w.reserve(2);
    }
    void column(std::initializer_list<std::pair<int, double>> entries) {
        w.clear();
        for (auto [position, value] : entries) {
            w.indices[w.count] = position;
            w.values[w.count] = value;
            ++w.count;
        }
    }
};

TEST(CrossoverPrimalRatioTest, OwnBoundsGiveFlipsAndTheShorterOneIsChosen) {
    PrimalPush t;
    PushRecord up, down;
    ASSERT_TRUE(t.engine->primalRatioTest(1, t.w, up));
    ASSERT_TRUE(t.engine->primalRatioTest(-1, t.w, down));
    EXPECT_EQ(up.position, -2);
    EXPECT_EQ(up.leaving, 0);
    EXPECT_DOUBLE_EQ(up.step, 6.0);
    EXPECT_DOUBLE_EQ(up.relaxedRatio, 6.0);
    EXPECT_EQ(up.blockerReducedCost, DBL_MAX);
    EXPECT_DOUBLE_EQ(down.step, -4.0);
    EXPECT_DOUBLE_EQ(down.relaxedRatio, 4.0);
    EXPECT_EQ(choosePrimalDirection(&up, &down, false), &down);
    EXPECT_EQ(choosePrimalDirection(&up, nullptr, false), &up);
    EXPECT_EQ(choosePrimalDirection(nullptr, nullptr, false), nullptr);

    // Without an upper bound and nothing blocking upwards there is no record.
    PrimalPush open(1e101);
    EXPECT_FALSE(open.engine->primalRatioTest(1, open.w, up));
    EXPECT_TRUE(open.engine->primalRatioTest(-1, open.w, down));
}

TEST(CrossoverPrimalRatioTest, Blockers) {
    PrimalPush t;
    PushRecord r;
    // A basic variable 1e-7 above its lower bound blocks at once: a pivot with step 0.
    t.x(1) = 1e-7;
    t.column({{0, 0.5}});
    ASSERT_TRUE(t.engine->primalRatioTest(1, t.w, r));
    EXPECT_EQ(r.position, 0);
    EXPECT_EQ(r.leaving, 1);
    EXPECT_EQ(r.step, 0.0);
    EXPECT_EQ(r.pivot, 0.5);
    EXPECT_EQ(r.blockerReducedCost, 0.0);
    // Moving down the same entry raises the basic variable towards its upper bound of 10.
    ASSERT_TRUE(t.engine->primalRatioTest(-1, t.w, r));
    EXPECT_EQ(r.position, -2);

    // A pivot of 1e-10 only joins the tiny list and never blocks.
    t.column({{0, 1e-10}});
    ASSERT_TRUE(t.engine->primalRatioTest(1, t.w, r));
    EXPECT_EQ(t.engine->ratioCandidateCount, 0);
    EXPECT_EQ(t.engine->tinyRatioCandidateCount, 1);
    EXPECT_EQ(r.position, -2);

    // Among blockers within the relaxed step the larger pivot wins over the nearer one, and a
    // blocker marked for a dual push makes the record's blocker cost infinite.
    t.x(1) = 0.0;
    t.x(2) = 5e-9;
    t.d(2) = 0.25;
    t.column({{0, 1e-3}, {1, 1.0}});
    ASSERT_TRUE(t.engine->primalRatioTest(1, t.w, r));
    EXPECT_EQ(r.leaving, 2);
    EXPECT_EQ(r.pivot, 1.0);
    EXPECT_EQ(r.step, 0.0);
    EXPECT_NEAR(r.relaxedRatio, 5e-9 + 1e-10, 1e-15);
    EXPECT_EQ(r.blockerReducedCost, 0.25);
    t.engine->dualPushSet[1] = 1;
    ASSERT_TRUE(t.engine->primalRatioTest(1, t.w, r));
    EXPECT_EQ(r.blockerReducedCost, DBL_MAX);

    // A step that moves down blocks a basic variable at its upper bound: pivot keeps w's sign.
    t.x(2) = 10.0 - 0.5;
    t.column({{1, 0.25}});
    ASSERT_TRUE(t.engine->primalRatioTest(-1, t.w, r));
    EXPECT_EQ(r.leaving, 2);
    EXPECT_EQ(r.pivot, 0.25);
    EXPECT_DOUBLE_EQ(r.step, -2.0);
}

TEST(CrossoverPrimalRatioTest, DirectionChoiceBetweenPivots) {
    PushRecord a, b;
    a.entering = b.entering = 0;
    a.leaving = 1;
    b.leaving = 2;
    a.step = b.step = 1.0;
    a.blockerReducedCost = b.blockerReducedCost = 0.0;
    a.pivot = 0.5;
    b.pivot = -2.0;
    EXPECT_EQ(choosePrimalDirection(&a, &b, false), &b);  // both real steps: the larger pivot
    a.step = 0.0;
    a.pivot = 0.1;
    a.relaxedRatio = 1.0;
    b.relaxedRatio = 3.0;
    EXPECT_EQ(choosePrimalDirection(&a, &b, false), &b);  // a's pivot is ten times smaller
    EXPECT_EQ(choosePrimalDirection(&a, &b, true), &a);   // simplified: the shorter relaxed ratio
}

// ---------------------------------------------------------------------------------------------
// Dual push ratio test

// One row; its slack (variable 2) is basic and marked; columns 0 (zero reduced cost) and 1.
struct DualPush : BoundEngine {
    PackedVector rho, row;
    UnpackedVector work;
    std::unique_ptr<DualPushRatioTest> test;

    explicit DualPush(double entry0) : BoundEngine(lp(entry0)) {
        d(0) = 0.0;
        d(1) = 1.0;
        d(2) = 0.3;
        test = std::make_unique<DualPushRatioTest>(problem.get(), result.get(), &params);
        rho.reserve(1);
        row.reserve(3);
        work.reserve(3);
        rho.indices[0] = 0;
        rho.values[0] = 1.0;
        rho.count = 1;
    }
    static DenseLp lp(double entry0) {
        DenseLp p(1, 2);
        p.a = {{entry0, 5.0}};
        p.colUpper = {10, 10};
        return p;
    }
};

TEST(CrossoverDualRatioTest, OwnBoundFlipWithoutCandidates) {
    DualPush t(0.02);
    t.d(2) = -0.5;
    PackedVector empty;
    empty.reserve(1);
    PushRecord r;
    ASSERT_TRUE(t.test->chooseEntering(1e-9, 2, empty, t.row, t.work, r));
    EXPECT_EQ(r.entering, 2);
    EXPECT_EQ(r.leaving, 2);
    EXPECT_EQ(r.direction, 1);
    EXPECT_DOUBLE_EQ(r.step, 0.5);
    EXPECT_EQ(r.pivot, 0.0);
    EXPECT_EQ(r.position, -1);
    EXPECT_EQ(t.test->down.entering, -1);  // own bound S downwards: no record
}

TEST(CrossoverDualRatioTest, ZeroCostColumnsArePricedFirst) {
    // Column 0 has zero reduced cost and pivot 0.02: taken at once, column 1 is never priced.
    DualPush t(0.02);
    t.test->refreshColumnSplit();
    EXPECT_EQ(t.test->zeroCostList, (std::vector<int32_t>{0}));
    EXPECT_EQ(t.test->otherList, (std::vector<int32_t>{1}));
    PushRecord r;
    ASSERT_TRUE(t.test->chooseEntering(1e-9, 2, t.rho, t.row, t.work, r));
    EXPECT_EQ(r.entering, 0);
    EXPECT_EQ(r.direction, -1);
    EXPECT_EQ(r.step, 0.0);
    EXPECT_DOUBLE_EQ(r.pivot, 0.02);
    ASSERT_EQ(t.row.count, 1);
    EXPECT_EQ(t.row.indices[0], 0);
    EXPECT_EQ(t.test->downCount, 1);

    // With a pivot of 0.005 the second stage forms the whole row; the degenerate column still
    // wins (column 1 would need a step of 0.2).
    DualPush small(0.005);
    small.test->refreshColumnSplit();
    ASSERT_TRUE(small.test->chooseEntering(1e-9, 2, small.rho, small.row, small.work, r));
    EXPECT_EQ(r.entering, 0);
    EXPECT_EQ(small.row.count, 2);
    EXPECT_EQ(small.test->downCount, 2);
}

TEST(CrossoverDualRatioTest, MissingObjectsAreRejected) {
    ParameterTable params;
    EXPECT_THROW(DualPushRatioTest(nullptr, nullptr, &params), ArgumentNullException);
}

// ---------------------------------------------------------------------------------------------
// Start of a run

TEST(CrossoverStart, PolishingDecision) {
    ParameterTable params;
    struct Case {
        int primal, dual, rows, columns;
        bool wantDual, wantPrimal;
    };
    const Case cases[] = {
        {0, 60, 100, 2000, false, false},   // 120 > max(100, 200) is false
        {0, 101, 100, 2000, true, false},
        {51, 0, 100, 2000, false, true},    // 102 > 100
        {50, 0, 100, 2000, false, false},
        {0, 101, 100, 1000000, false, false},
    };
    for (const Case& c : cases) {
        const PolishingChoice choice = choosePolishing(c.primal, c.dual, c.rows, c.columns, params);
        EXPECT_EQ(choice.dual, c.wantDual) << c.dual;
        EXPECT_EQ(choice.primal, c.wantPrimal) << c.primal;
    }
    // "Method" 2: nothing up to 5000 pushes of each kind, then the interior-point weight.
    params.setGeneralInt(GenInt::Method, 2);
    EXPECT_FALSE(choosePolishing(5000, 5000, 100, 2000, params).dual);
    EXPECT_TRUE(choosePolishing(5000, 5001, 100, 2000, params).dual);        // 375 > 200
    EXPECT_FALSE(choosePolishing(5000, 5001, 100, 100000, params).dual);     // 375 > 10000 fails
    params.setGeneralInt(GenInt::Method, -1);
    params.setSpxInt(SpxInt::CrashPolishing, 0);
    EXPECT_FALSE(choosePolishing(0, 1000, 100, 2000, params).dual);
}

// A start basis spy whose selection fails.
struct FailingSelection : CrossoverEngine {
    using CrossoverEngine::CrossoverEngine;
    int selectStartColumns(const CompressedSparseMatrix&, uint8_t*, uint8_t*, const uint8_t*, const ParameterTable&,
                           const SolverLogger&) override {
        return -1;
    }
};

TEST(CrossoverStart, LuStartAndItsSlackFallbacks) {
    // Rows: x0 + x1 in [0, 10], x0 - x1 in [-5, 5]; columns in [0, 4].
    DenseLp lp(2, 2);
    lp.a = {{1, 1}, {1, -1}};
    lp.colUpper = {4, 4};
    lp.rowLower = {0, -5};
    lp.rowUpper = {10, 5};
    auto classified = [](BoundEngine& t) {
        t.x(0) = 2.0;
        t.x(1) = 1e-6;  // exactly the tolerance inside: not a candidate
        t.x(2) = 6.0 - 1e-6;
        t.x(3) = -2.0;
    };
    // Every row activity strictly inside its sides: the slacks cover every row.
    BoundEngine t(lp);
    classified(t);
    t.engine->chooseStartBasis(*t.problem, *t.result, t.params, t.logger);
    EXPECT_EQ(t.result->basis, (std::vector<uint8_t>{BasisStatus::AtLower, BasisStatus::AtLower, BasisStatus::Basic,
                                                     BasisStatus::Basic}));

    // Row 0 at its upper side (the slack is no candidate): column 0 is selected for it.
    BoundEngine s(lp);
    classified(s);
    s.x(2) = 10.0;
    s.engine->chooseStartBasis(*s.problem, *s.result, s.params, s.logger);
    EXPECT_EQ(s.result->basis, (std::vector<uint8_t>{BasisStatus::Basic, BasisStatus::AtLower, BasisStatus::AtUpper,
                                                     BasisStatus::Basic}));

    // A failed selection: slack basis, columns at the bounds their values name.
    BoundEngine f(lp);
    f.engine = std::make_unique<FailingSelection>(2, 2, 1);
    classified(f);
    f.x(2) = 10.0;
    f.engine->chooseStartBasis(*f.problem, *f.result, f.params, f.logger);
    EXPECT_EQ(f.result->basis, (std::vector<uint8_t>{BasisStatus::AtLower, BasisStatus::AtLower, BasisStatus::Basic,
                                                     BasisStatus::Basic}));

    // The classification start keeps the basic set and classifies the rest.
    BoundEngine c(lp, 0);
    classified(c);
    c.result->basis = {BasisStatus::Basic, BasisStatus::Superbasic, BasisStatus::Basic, BasisStatus::Free};
    c.engine->chooseStartBasis(*c.problem, *c.result, c.params, c.logger);
    EXPECT_EQ(c.result->basis, (std::vector<uint8_t>{BasisStatus::Basic, BasisStatus::AtLower, BasisStatus::Basic,
                                                     BasisStatus::AtLower}));
}

TEST(CrossoverStart, DualScanDefersCentralRowsAndSkipsRejected) {
    DenseLp lp(3, 1);
    lp.a = {{1}, {1}, {1}};
    BoundEngine t(lp);
    t.result->basisHeader = {1, 2, 3, -1};
    t.engine->centralRows = {1, 0, 0};
    t.engine->centralColumns = {0};
    t.engine->dualPushSet = {0, 1, 1, 1};
    markVariableRejected(*t.result, 3);
    int p = -1, v = -1;
    ASSERT_TRUE(t.engine->nextDualPushCandidate(p, v));
    EXPECT_EQ(v, 2);  // the slack of central row 0 waits, the rejected slack 3 is skipped
    t.engine->dualPushSet[2] = 0;
    ASSERT_TRUE(t.engine->nextDualPushCandidate(p, v));
    EXPECT_EQ(v, 1);
    EXPECT_EQ(p, 0);
    EXPECT_TRUE(t.engine->dualSecondPass);
    t.engine->dualPushSet[1] = 0;
    EXPECT_FALSE(t.engine->nextDualPushCandidate(p, v));
}

TEST(CrossoverStart, PivotThresholdTuner) {
    ParameterTable params;
    PivotToleranceTuner tuner;
    tuner.reset(params);  // the default 0.3 switches the tuner off
    EXPECT_TRUE(tuner.done);
    tuner.update(params, 100000);
    EXPECT_EQ(params.spxReal(SpxReal::LuPivotThreshold).value, 0.3);

    params.setSpxReal(SpxReal::LuPivotThreshold, 0.0);
    tuner.reset(params);
    EXPECT_FALSE(tuner.done);
    EXPECT_EQ(params.spxReal(SpxReal::LuPivotThreshold).value, 0.01);
    tuner.update(params, 5000);  // warm-up
    EXPECT_EQ(params.spxReal(SpxReal::LuPivotThreshold).value, 0.01);
    tuner.update(params, 2001);
    EXPECT_EQ(params.spxReal(SpxReal::LuPivotThreshold).value, 0.1);
    tuner.update(params, 2000);  // a window needs more than 2000 updates
    EXPECT_EQ(params.spxReal(SpxReal::LuPivotThreshold).value, 0.1);
    tuner.update(params, 1);
    EXPECT_EQ(params.spxReal(SpxReal::LuPivotThreshold).value, 0.3);
    tuner.update(params, 2001);
    EXPECT_TRUE(tuner.done);
    const double kept = params.spxReal(SpxReal::LuPivotThreshold).value;
    EXPECT_TRUE(kept == 0.01 || kept == 0.1 || kept == 0.3);
}

// ---------------------------------------------------------------------------------------------
// Crash polishing drivers

// min x0 + 2 x1 + x2 with x0 + x1 + x2 = 3 (dual 1) and x0 - x1 in [-2, 2]; columns in [0, 3].
DenseLp polishLp() {
    DenseLp lp(2, 3);
    lp.a = {{1, 1, 1}, {1, -1, 0}};
    lp.cost = {1, 2, 1};
    lp.colUpper = {3, 3, 3};
    lp.rowLower = {3, -2};
    lp.rowUpper = {3, 2};
    return lp;
}

TEST(CrashPolishing, PrimalDriverReSolvesTheOpenValues) {
    BoundEngine t(polishLp());
    // Column 1 at its bound with reduced cost 1; columns 0 and 2 open; row 0 fixed by its dual.
    t.x(0) = 1.2;
    t.x(1) = 0.0;
    t.x(2) = 1.7;
    t.x(3) = 2.9;
    t.x(4) = 1.2;
    t.d(1) = 1.0;
    t.d(3) = 1.0;
    const ParameterTable before = t.params;
    const auto first = polishPrimalByCrash(*t.problem, *t.result, t.params, nullptr);
    const auto second = polishPrimalByCrash(*t.problem, *t.result, t.params, nullptr);
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->indexMap, (std::vector<int32_t>{0, -1, 1, -1, 2}));
    EXPECT_EQ(first->reducedResult->primal, second->reducedResult->primal);
    EXPECT_EQ(first->violation, second->violation);
    // The reduced problem keeps row 0 at its current activity: x0 + x2 = 2.9.
    const std::vector<double>& xr = first->reducedResult->primal;
    EXPECT_NEAR(xr[0] + xr[1], 2.9, 1e-4);
    for (int k : {SpxInt::CrashLateSweeps, SpxInt::CrashPasses, SpxInt::CrashStrategy, SpxInt::CrashSignFix})
        EXPECT_EQ(t.params.spxInt(k).value, before.spxInt(k).value);
    EXPECT_EQ(t.params.spxReal(SpxReal::CrashPenaltyFactor).value, before.spxReal(SpxReal::CrashPenaltyFactor).value);

    // Every variable within a tenth of the tolerance of a bound: nothing to re-solve.
    t.x(0) = 3e-8;
    t.x(2) = 3.0;
    t.x(4) = -2.0;
    EXPECT_EQ(polishPrimalByCrash(*t.problem, *t.result, t.params, nullptr), nullptr);
}

TEST(CrashPolishing, DualDriverKeepsSettledColumns) {
    BoundEngine t(polishLp());
    // At the optimum x = (1.5, 0, 1.5): row 0 active with dual 1; column 1 at its bound
    // with reduced cost 1 (open); columns 0 and 2 settled (zero reduced cost).
    t.x(0) = 1.5;
    t.x(1) = 0.0;
    t.x(2) = 1.5;
    t.x(3) = 3.0;
    t.x(4) = 1.5;
    t.d(0) = t.d(2) = 0.0;
    t.d(1) = 1.0;
    t.d(3) = 1.0;
    const auto first = polishDualByCrash(*t.problem, *t.result, t.params, nullptr);
    const auto second = polishDualByCrash(*t.problem, *t.result, t.params, nullptr);
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->duals, second->duals);
    EXPECT_EQ(first->indexMap, (std::vector<int32_t>{-1, 1, -1, 3, -1}));
    EXPECT_NEAR(first->duals[3], 1.0, 1e-4);  // the open row's dual
    EXPECT_NEAR(first->duals[1], 1.0, 1e-4);  // column 1's reduced cost 2 - y
    const std::vector<double> before = t.result->dual;
    if (adoptPolish(*first, *t.result)) {
        EXPECT_EQ(t.result->dual[0], before[0]);
        EXPECT_EQ(t.result->dual[2], before[2]);
    }

    // No open row: no record.
    t.d(3) = 0.0;
    EXPECT_EQ(polishDualByCrash(*t.problem, *t.result, t.params, nullptr), nullptr);
}

TEST(CrashPolishing, DualDriverCountsBothSidesOfASettledColumn) {
    // Column 0 is settled (zero reduced cost) and needs y = -1 from the one open row, whose
    // dual must stay non-negative: the new reduced cost misses by 1 below, which counts.
    DenseLp lp(1, 1);
    lp.a = {{1}};
    lp.cost = {-1};
    lp.colUpper = {10};
    lp.rowLower = {5};
    lp.rowUpper = {10};
    BoundEngine t(lp);
    t.x(0) = 5.0;
    t.x(1) = 5.0;
    t.d(0) = 0.0;
    t.d(1) = 2.0;
    const auto record = polishDualByCrash(*t.problem, *t.result, t.params, nullptr);
    ASSERT_TRUE(record);
    EXPECT_EQ(record->indexMap, (std::vector<int32_t>{-1, 1}));
    EXPECT_GT(record->violationBeyondTolerance, 0.9);
    EXPECT_FALSE(adoptPolish(*record, *t.result));
}

TEST(CrashPolishing, OnlyRecordsWithoutViolationAreAdopted) {
    ModelResult result(1, 2);
    DualPolishResult dual;
    dual.duals = {5.0, 6.0};
    dual.indexMap = {-1, 0, 1};
    dual.violationBeyondTolerance = 1e-99;
    EXPECT_FALSE(adoptPolish(dual, result));
    EXPECT_EQ(result.dual, (std::vector<double>{0, 0, 0}));
    dual.violationBeyondTolerance = 0.0;
    EXPECT_TRUE(adoptPolish(dual, result));
    EXPECT_EQ(result.dual, (std::vector<double>{0, 5, 6}));

    PrimalPolishResult primal;
    primal.reducedResult = std::make_unique<ModelResult>(1, 1);
    primal.reducedResult->primal = {7.0, 8.0};
    primal.indexMap = {1, -1, 0};
    primal.violationBeyondTolerance = 1e-99;
    EXPECT_FALSE(adoptPolish(primal, result));
    primal.violationBeyondTolerance = 0.0;
    EXPECT_TRUE(adoptPolish(primal, result));
    EXPECT_EQ(result.primal, (std::vector<double>{8, 0, 7}));
}

// ---------------------------------------------------------------------------------------------
// Whole runs

enum class End { Entering, Leaving, Other };

End runEngine(LpRun& run, CrossoverEngine& engine) {
    try {
        engine.run(*run.problem, *run.result, run.factor, *run.matrix, run.pool, run.params, &run.control, run.logger);
    } catch (CannotFindEnteringVarException&) {
        return End::Entering;
    } catch (CannotFindLeavingVarException&) {
        return End::Leaving;
    }
    return End::Other;
}

TEST(CrossoverRun, FreeVariableIsBoundedPushedAndFreedAgain) {
    // x0 free at 3 (nonbasic), x1 in [0, 10] basic at 0, x0 + x1 = 3; zero costs, so nothing
    // is pushed until the free variable gets a temporary bound of 0.
    DenseLp lp(1, 2);
    lp.a = {{1, 1}};
    lp.colLower = {-kInf, 0};
    lp.colUpper = {kInf, 10};
    lp.rowLower = lp.rowUpper = {3};
    LpRun run(lp);
    run.result->primal = {3, 0, 3};
    run.result->dual = {0, 0, 0};
    run.result->basis = {BasisStatus::Free, BasisStatus::Basic, BasisStatus::Fixed};
    CrossoverEngine engine(1, 2, 0);
    EXPECT_NE(runEngine(run, engine), End::Other);
    EXPECT_EQ(run.problem->lower()[0], -kInf);  // the temporary bound is gone
    EXPECT_GE(run.result->simplexIterations, 1);
    EXPECT_NEAR(run.result->primal[0], 0.0, 1e-12);  // pushed to the temporary bound
    EXPECT_NEAR(run.result->primal[1], 3.0, 1e-12);
    EXPECT_EQ(run.result->basis[1], BasisStatus::Basic);
}

TEST(CrossoverRun, UnmovableSuperbasicVariableEndsTheRun) {
    // Column 0 lies between bounds of -1e90 and 1e90 and its only entry is in a free row
    // whose slack is basic: no ratio test can move it. The run must end all the same, after
    // pushing column 1, which comes later in the push order (its column is longer).
    DenseLp lp(2, 2);
    lp.a = {{1, 1}, {0, 1}};
    lp.colLower = {-1e90, 0};
    lp.colUpper = {1e90, 4};
    lp.rowLower = {-kInf, 1};
    lp.rowUpper = {kInf, 3};
    LpRun run(lp);
    run.result->primal = {5, 2, 7, 2};
    run.result->dual = {0, 0, 0, 0};
    run.result->basis = {BasisStatus::Superbasic, BasisStatus::Superbasic, BasisStatus::Basic, BasisStatus::Basic};
    CrossoverEngine engine(2, 2, 0);
    const End end = runEngine(run, engine);
    EXPECT_NE(end, End::Other);
    EXPECT_EQ(engine.unpushable[0], 1);
    EXPECT_EQ(run.result->basis[0], BasisStatus::Superbasic);
    EXPECT_EQ(run.result->primal[0], 5.0);
    EXPECT_NE(run.result->basis[1], BasisStatus::Superbasic);  // the other push still happened
}

TEST(CrossoverRun, SingularStartExhaustsTheHistory) {
    // Two identical basic columns: the start basis cannot be factorised, and the initial
    // snapshot may be restored only twice.
    DenseLp lp(2, 2);
    lp.a = {{1, 1}, {2, 2}};
    lp.cost = {1, 3};
    lp.colUpper = {5, 5};
    lp.rowLower = {1, 2};
    lp.rowUpper = {9, 18};
    LpRun run(lp);
    run.result->primal = {1, 1, 2, 4};
    run.result->basis = {BasisStatus::Basic, BasisStatus::Basic, BasisStatus::AtLower, BasisStatus::AtLower};
    const std::vector<double> lower(run.problem->lower(), run.problem->lower() + 4);
    const std::vector<double> cost(run.problem->objective(), run.problem->objective() + 4);
    CrossoverEngine engine(2, 2, 0);
    EXPECT_THROW(engine.run(*run.problem, *run.result, run.factor, *run.matrix, run.pool, run.params, &run.control,
                            run.logger),
                 SimplexHistoryException);
    EXPECT_EQ(engine.history->initialRestoresLeft(), 0);
    EXPECT_EQ(std::vector<double>(run.problem->lower(), run.problem->lower() + 4), lower);
    EXPECT_EQ(std::vector<double>(run.problem->objective(), run.problem->objective() + 4), cost);
}

// A start basis spy that selects both columns of a nearly singular pair.
struct IllConditionedSelection : CrossoverEngine {
    using CrossoverEngine::CrossoverEngine;
    int selectStartColumns(const CompressedSparseMatrix&, uint8_t* rowCovered, uint8_t* candidate, const uint8_t*,
                           const ParameterTable&, const SolverLogger&) override {
        rowCovered[0] = rowCovered[1] = 0;
        candidate[0] = candidate[1] = 1;
        return 0;
    }
};

TEST(CrossoverRun, StartBasisThatCannotCarryThePointGivesWayToTheSlackBasis) {
    // x0 + x1 in [0, 2] and x0 + (1 + 1e-8) x1 in [0, 2 + 1e-8 - 1e-4], columns in [0, 5]:
    // the point (1, 1) has its slacks at the rows' upper sides, the second 1e-4 off the row's
    // activity, as an interior point's residual may be. The selected basis of both columns
    // would recompute x1 = 1 - 1e4 from the slacks; the run starts from the slack basis
    // instead and ends inside every bound, with one basic variable per row.
    DenseLp lp(2, 2);
    lp.a = {{1, 1}, {1, 1 + 1e-8}};
    lp.colUpper = {5, 5};
    lp.rowLower = {0, 0};
    lp.rowUpper = {2, 2 + 1e-8 - 1e-4};
    LpRun run(lp);
    run.result->primal = {1, 1, 2, 2 + 1e-8 - 1e-4};
    run.result->dual = {0, 0, 0, 0};
    IllConditionedSelection engine(2, 2, 1);
    EXPECT_NE(runEngine(run, engine), End::Other);
    const double* lower = run.problem->lower();
    const double* upper = run.problem->upper();
    for (int j = 0; j < 4; ++j) {
        EXPECT_GE(run.result->primal[size_t(j)], lower[j] - 1e-9) << j;
        EXPECT_LE(run.result->primal[size_t(j)], upper[j] + 1e-9) << j;
    }
    int basic = 0;
    for (uint8_t b : run.result->basis) basic += b == BasisStatus::Basic ? 1 : 0;
    EXPECT_EQ(basic, 2);
}

TEST(CrossoverRun, SizeMismatchChangesNothing) {
    LpRun run(polishLp());
    const std::vector<uint8_t> basis = run.result->basis;
    CrossoverEngine engine(2, 4, 1);
    EXPECT_THROW(engine.run(*run.problem, *run.result, run.factor, *run.matrix, run.pool, run.params, &run.control,
                            run.logger),
                 InvalidOperationException);
    EXPECT_EQ(run.result->basis, basis);
}

}  // namespace
