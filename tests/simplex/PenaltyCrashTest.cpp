// Penalty crash start: the column form on random LPs with known optima and on small LPs
// whose written point is known, the row form's signs, groups and schedule, and degenerate
// shapes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "EngineTestSupport.h"
#include "simplex/crash/PenaltyCrash.h"

using namespace enginetest;

namespace {

// A random LP with a known optimum whose rows all have a finite side (a row without one
// makes the bound norm infinite, which switches the primal stop test off).
KnownOptimumLp boundedRowsLp(int m, int n, uint32_t seed) {
    KnownOptimumLp known(m, n, seed);
    DenseLp& lp = known.lp;
    for (int i = 0; i < m; ++i) {
        if (lp.rowLower[size_t(i)] > -1e100 || lp.rowUpper[size_t(i)] < 1e100) continue;
        double r = 0.0;
        for (int j = 0; j < n; ++j) r += lp.a[size_t(i)][size_t(j)] * known.solution[size_t(j)];
        lp.rowUpper[size_t(i)] = r + 2.0;
    }
    return known;
}

// The crash settings the crossover's polishing and the dual engine's switch use: plain
// passes, only the first stop rule, no sign fix of the row duals.
void polishingSettings(ParameterTable& params) {
    params.setSpxInt(SpxInt::CrashStrategy, 5);
    params.setSpxInt(SpxInt::CrashSignFix, 0);
}

// Records the penalty weight of every pass.
template <typename Crash>
struct PassSpy : Crash {
    using Crash::Crash;
    std::vector<double> weights;
    void updateAndMeasure(double* x, double* t, double* y, double* d, double mu, bool refresh) override {
        weights.push_back(mu);
        Crash::updateAndMeasure(x, t, y, d, mu, refresh);
    }
};
using RowCrashSpy = PassSpy<RowPenaltyCrash>;

struct CrashRun {
    std::unique_ptr<ProblemData> problem;
    ParameterTable params;
    std::unique_ptr<ModelResult> result;
    double primalOut = -7.0;
    double dualOut = -7.0;

    explicit CrashRun(const DenseLp& lp) : problem(lp.build()) { result = makeSlackBasisResult(*problem, params); }

    template <typename Crash>
    std::unique_ptr<Crash> run() {
        auto crash = std::make_unique<Crash>(*problem);
        crash->setParameters(params, nullptr);
        crash->run(*result, primalOut, dualOut);
        return crash;
    }
    double x(int j) const { return result->primal[size_t(j)]; }
    double d(int j) const { return result->dual[size_t(j)]; }
    double y(int i) const { return result->dual[size_t(problem->numColumns() + i)]; }
    double s(int i) const { return result->primal[size_t(problem->numColumns() + i)]; }
};

bool allFinite(const std::vector<double>& v) {
    return std::all_of(v.begin(), v.end(), [](double a) { return std::isfinite(a); });
}

// ---------------------------------------------------------------------------------------------
// Column form

TEST(ColumnPenaltyCrash, ReachesTheOptimumOfRandomLps) {
    for (uint32_t seed : {1u, 2u, 3u, 4u, 5u}) {
        SCOPED_TRACE(seed);
        KnownOptimumLp known = boundedRowsLp(50, 80, seed);
        CrashRun run(known.lp);
        polishingSettings(run.params);
        run.result->status = 5;
        run.result->simplexIterations = 17;
        const std::vector<uint8_t> basis = run.result->basis;
        const std::vector<int32_t> header = run.result->basisHeader;
        const auto crash = run.run<PassSpy<ColumnPenaltyCrash>>();

        // With only the first stop rule, a stop before the last pass meets its thresholds.
        const double pRel = run.primalOut / (crash->boundNorm + 1.0);
        const double dRel = run.dualOut / (crash->costNorm + 1.0);
        if (int(crash->weights.size()) < crash->maxPasses) {
            EXPECT_LT(pRel, 2e-5);
            EXPECT_LT(dRel, 1e-6);
        }
        const double cx = objectiveOf(*run.problem, *run.result);
        EXPECT_NEAR(cx, known.optimum, 1e-2 * std::max(1.0, std::fabs(known.optimum)));
        EXPECT_LT(largestViolation(*run.problem, *run.result), 1e-4);
        // Status, basis and counters are the caller's.
        EXPECT_EQ(run.result->status, 5);
        EXPECT_EQ(run.result->simplexIterations, 17);
        EXPECT_EQ(run.result->basis, basis);
        EXPECT_EQ(run.result->basisHeader, header);
    }
}

// Columns: [2, 5] (two-sided), (-inf, 3] (flipped), free, [1, inf); rows of every kind.
DenseLp mixedLp() {
    DenseLp lp(3, 4);
    lp.a = {{1, 1, 1, 0}, {0, 2, 0, -1}, {1, 0, 3, 1}};
    lp.cost = {1, -2, 0.5, 3};
    lp.colLower = {2, -kInf, -kInf, 1};
    lp.colUpper = {5, 3, kInf, kInf};
    lp.rowLower = {1, 4, -kInf};
    lp.rowUpper = {kInf, 4, 20};
    return lp;
}

TEST(ColumnPenaltyCrash, WithoutPassesWritesTheShiftedOrigin) {
    CrashRun run(mixedLp());
    run.params.setSpxInt(SpxInt::CrashPasses, 0);
    run.params.setSpxInt(SpxInt::CrashSignFix, 0);
    run.run<ColumnPenaltyCrash>();
    const std::vector<double> shifts = {2, 3, 0, 1};
    for (int j = 0; j < 4; ++j) {
        EXPECT_EQ(run.x(j), shifts[size_t(j)]) << j;
        EXPECT_EQ(run.d(j), run.problem->objective()[j]) << j;
    }
    // Row activities are the offsets A x of the shifts; row duals 0.
    EXPECT_DOUBLE_EQ(run.s(0), 5.0);
    EXPECT_DOUBLE_EQ(run.s(1), 5.0);
    EXPECT_DOUBLE_EQ(run.s(2), 3.0);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(run.y(i), 0.0);
    EXPECT_EQ(run.primalOut, 0.0);
    EXPECT_EQ(run.dualOut, 0.0);

    // With the sign fix the dual output measures that point: the costs of the columns
    // sitting at their lower shift that want to decrease, the free column's cost.
    CrashRun fixed(mixedLp());
    fixed.params.setSpxInt(SpxInt::CrashPasses, 0);
    fixed.run<ColumnPenaltyCrash>();
    EXPECT_DOUBLE_EQ(fixed.dualOut, 0.5);
}

TEST(ColumnPenaltyCrash, UpperBoundedColumnComesBackFromItsBound) {
    // min -x0 over x0 <= 4 (no lower bound), x0 + x1 <= 10, x1 in [0, 1].
    DenseLp lp(1, 2);
    lp.a = {{1, 1}};
    lp.cost = {-1, 0};
    lp.colLower = {-kInf, 0};
    lp.colUpper = {4, 1};
    lp.rowUpper = {10};
    CrashRun run(lp);
    polishingSettings(run.params);
    run.run<ColumnPenaltyCrash>();
    EXPECT_NEAR(run.x(0), 4.0, 1e-6);
    EXPECT_NEAR(run.d(0), -1.0, 1e-6);  // negative at its upper bound, as in the problem
    EXPECT_NEAR(run.s(0), 4.0 + run.x(1), 1e-6);
}

TEST(ColumnPenaltyCrash, BoundNormTakesRightHandSidesAndWidths) {
    // Rows: equality 3, ranged [1, 5], lower 2, upper 6, on columns with lower bound 0.
    DenseLp lp(4, 2);
    lp.a = {{1, 1}, {1, 0}, {0, 1}, {1, 1}};
    lp.rowLower = {3, 1, 2, -kInf};
    lp.rowUpper = {3, 5, kInf, 6};
    CrashRun run(lp);
    run.params.setSpxInt(SpxInt::CrashPasses, 0);
    const auto crash = run.run<ColumnPenaltyCrash>();
    EXPECT_DOUBLE_EQ(crash->boundNorm, std::sqrt(9.0 + 16.0 + 4.0 + 36.0));
}

TEST(ColumnPenaltyCrash, PerturbationIsRepeatableAndOffByDefault) {
    const KnownOptimumLp known = boundedRowsLp(20, 30, 9);
    CrashRun plain(known.lp);
    const auto unperturbed = plain.run<ColumnPenaltyCrash>();
    for (int k = 0; k < 30; ++k) EXPECT_EQ(unperturbed->cost[size_t(k)], unperturbed->savedCost[size_t(k)]);

    CrashRun first(known.lp), second(known.lp);
    first.params.setSpxInt(SpxInt::CrashPerturbation, -3);
    second.params.setSpxInt(SpxInt::CrashPerturbation, -3);
    const auto a = first.run<ColumnPenaltyCrash>();
    second.run<ColumnPenaltyCrash>();
    EXPECT_EQ(first.result->primal, second.result->primal);
    EXPECT_EQ(first.result->dual, second.result->dual);
    EXPECT_EQ(first.primalOut, second.primalOut);
    double largest = 0.0;
    for (int k = 0; k < 30; ++k) largest = std::max(largest, std::fabs(a->cost[size_t(k)] - a->savedCost[size_t(k)]));
    EXPECT_GT(largest, 0.0);
    EXPECT_LE(largest, 1e-3);
}

TEST(ColumnPenaltyCrash, SignFixPricesRangedRowsByTheirNearerSide) {
    // min x0 with 2 <= x0 <= 8 as a ranged row: the row is active at its lower side with
    // dual 1, which the sign fix keeps (a ranged row is not forced to a non-positive dual).
    DenseLp lp(1, 1);
    lp.a = {{1}};
    lp.cost = {1};
    lp.colUpper = {10};
    lp.rowLower = {2};
    lp.rowUpper = {8};
    CrashRun run(lp);
    run.params.setSpxInt(SpxInt::CrashStrategy, 5);
    run.run<ColumnPenaltyCrash>();
    EXPECT_NEAR(run.x(0), 2.0, 1e-5);
    EXPECT_NEAR(run.y(0), 1.0, 1e-4);
    EXPECT_LT(run.dualOut, 1e-4);
}

// ---------------------------------------------------------------------------------------------
// Row form

TEST(RowPenaltyCrash, UpperBoundedRowComesBackWithItsSignAndFreeRowsStayOut) {
    // min -x0 - x1 with x0 + x1 <= 4 (upper side only), x in [0, 3]; a free row x0 - x1.
    // After six passes the point is optimal (later passes with a shrinking penalty and
    // steps below the tolerance drive the multipliers away again).
    DenseLp lp(2, 2);
    lp.a = {{1, 1}, {1, -1}};
    lp.cost = {-1, -1};
    lp.colUpper = {3, 3};
    lp.rowUpper = {4, kInf};
    CrashRun run(lp);
    run.params.setSpxInt(SpxInt::CrashPasses, 6);
    const auto crash = run.run<RowCrashSpy>();
    EXPECT_EQ(crash->unrestrictedCount + crash->signedCount + crash->twoSidedCount, 1);
    EXPECT_EQ(crash->flipped[0], 1);
    EXPECT_NEAR(run.y(0), -1.0, 1e-3);
    EXPECT_NEAR(run.s(0), 4.0, 1e-3);
    EXPECT_EQ(run.y(1), 0.0);
    EXPECT_NEAR(run.s(1), run.x(0) - run.x(1), 1e-12);
    EXPECT_NEAR(run.x(0) + run.x(1), 4.0, 1e-3);
    EXPECT_EQ(int(crash->weights.size()), 6);
}

TEST(RowPenaltyCrash, RunsEveryPassAndKeepsThePenaltyAboveItsFloor) {
    const KnownOptimumLp known = boundedRowsLp(15, 25, 4);
    for (int strategy : {-1, 1, 2}) {
        SCOPED_TRACE(strategy);
        CrashRun run(known.lp);
        run.params.setSpxInt(SpxInt::CrashPasses, 300);
        run.params.setSpxInt(SpxInt::CrashStrategy, strategy);
        run.params.setSpxReal(SpxReal::CrashPenaltyFactor, 0.005);
        const auto crash = run.run<RowCrashSpy>();
        ASSERT_EQ(crash->weights.size(), 300u);
        EXPECT_EQ(*std::min_element(crash->weights.begin(), crash->weights.end()), 1e-8);
        EXPECT_TRUE(allFinite(run.result->primal));
        EXPECT_TRUE(allFinite(run.result->dual));
    }
}

TEST(RowPenaltyCrash, ZeroCostsAndRightHandSidesStartAtThePenaltyFloor) {
    // Bound norm and cost norm 0: the first weight would be 0.
    DenseLp lp(2, 2);
    lp.a = {{1, 1}, {1, -1}};
    lp.colUpper = {1, 1};
    lp.rowLower = {0, 0};
    lp.rowUpper = {0, kInf};
    CrashRun run(lp);
    const auto crash = run.run<RowCrashSpy>();
    EXPECT_EQ(crash->weights.front(), 1e-8);
    EXPECT_TRUE(allFinite(run.result->primal));
    EXPECT_TRUE(allFinite(run.result->dual));
}

TEST(RowPenaltyCrash, PerturbationRelaxesRowsOutwardsRepeatably) {
    // Rows: equality, lower side, upper side, ranged.
    DenseLp lp(4, 3);
    lp.a = {{1, 1, 0}, {0, 1, 1}, {1, 0, 1}, {1, 1, 1}};
    lp.cost = {1, 2, 3};
    lp.colUpper = {5, 5, 5};
    lp.rowLower = {2, 1, -kInf, 1};
    lp.rowUpper = {2, kInf, 6, 7};
    std::vector<std::vector<double>> lowers, uppers;
    for (int runIndex = 0; runIndex < 2; ++runIndex) {
        CrashRun run(lp);
        run.params.setSpxInt(SpxInt::CrashPerturbation, -2);
        run.params.setSpxInt(SpxInt::CrashPasses, 1);
        auto crash = run.run<RowPenaltyCrash>();
        const int rows = crash->canonicalRows();
        ASSERT_EQ(rows, 4);
        const double* rl = crash->canonicalRowLower();
        const double* ru = crash->rowUpper();
        for (int i = 0; i < rows; ++i) {
            const double down = crash->savedRowLower[size_t(i)] - rl[i];
            if (i < crash->unrestrictedCount) {
                EXPECT_EQ(down, 0.0);
                continue;
            }
            EXPECT_GT(down, 0.0) << i;
            EXPECT_LE(down, 0.01) << i;
            if (i >= crash->unrestrictedCount + crash->signedCount) {
                const double up = ru[i] - crash->savedRowUpper[size_t(i)];
                EXPECT_GT(up, 0.0);
                EXPECT_LE(up, 0.01);
            }
        }
        lowers.emplace_back(rl, rl + rows);
        uppers.emplace_back(ru, ru + rows);
    }
    EXPECT_EQ(lowers[0], lowers[1]);
    EXPECT_EQ(uppers[0], uppers[1]);
}

// ---------------------------------------------------------------------------------------------
// Shapes

TEST(PenaltyCrash, EmptyProblemsWriteNothing) {
    for (auto [m, n] : {std::pair{0, 3}, std::pair{2, 0}}) {
        DenseLp lp(m, n);
        for (int form = 0; form < 2; ++form) {
            CrashRun run(lp);
            std::fill(run.result->primal.begin(), run.result->primal.end(), 7.0);
            std::fill(run.result->dual.begin(), run.result->dual.end(), 7.0);
            if (form == 0) run.run<ColumnPenaltyCrash>();
            else run.run<RowPenaltyCrash>();
            EXPECT_TRUE(std::all_of(run.result->primal.begin(), run.result->primal.end(), [](double v) { return v == 7.0; }));
            EXPECT_TRUE(std::all_of(run.result->dual.begin(), run.result->dual.end(), [](double v) { return v == 7.0; }));
            EXPECT_EQ(run.primalOut, -7.0);
            EXPECT_EQ(run.dualOut, -7.0);
        }
    }
}

TEST(PenaltyCrash, EmptyColumnsAndRowsGiveFiniteValues) {
    // Column 1 and row 1 have no entries; every column kind is represented.
    DenseLp lp(3, 4);
    lp.a = {{1, 0, 1, 2}, {0, 0, 0, 0}, {2, 0, -1, 1}};
    lp.cost = {1, -3, 2, 1};
    lp.colLower = {0, 1, -kInf, -kInf};
    lp.colUpper = {4, kInf, 5, kInf};
    lp.rowLower = {1, 0, -2};
    lp.rowUpper = {6, 3, 2};
    for (int strategy : {-1, 5}) {
        for (int form = 0; form < 2; ++form) {
            SCOPED_TRACE(testing::Message() << "strategy " << strategy << " form " << form);
            CrashRun run(lp);
            run.params.setSpxInt(SpxInt::CrashStrategy, strategy);
            if (form == 0) run.run<ColumnPenaltyCrash>();
            else run.run<RowPenaltyCrash>();
            EXPECT_TRUE(allFinite(run.result->primal));
            EXPECT_TRUE(allFinite(run.result->dual));
            EXPECT_TRUE(std::isfinite(run.primalOut) && std::isfinite(run.dualOut));
            if (form == 0) EXPECT_EQ(run.x(1), 1.0);  // the empty column stays at its shift
            else EXPECT_EQ(run.y(1), 0.0);             // the empty row keeps a zero dual
        }
    }
}

}  // namespace
