// Implied-free columns of presolver C: free column singletons that absorb their row, column
// substitution through equality rows with its fill-in limits, the budget the driver keeps
// between calls, storage exhaustion, and the undo steps judged by the KKT checker.
#include <gtest/gtest.h>

#include <cmath>

#include "PresolverCRoundTrip.h"
#include "PresolverCTestSupport.h"
#include "SimplexPresolverFixtures.h"
#include "core/Exceptions.h"

using namespace presolvectest;
using presolvefixture::DenseLp;

namespace {

// Rows 0 (pivot, equality) to 2 over columns 0 and 1 with three entries each; column 3
// brings fill-in into row 1 when column 0 or 1 is substituted through row 0.
DenseLp threeByThree(double cost0 = 1.0, double lower0 = 0.0, double upper0 = 10.0) {
    DenseLp lp;
    lp.cost = {cost0, 2, 1, 1};
    lp.colLower = {lower0, 0, 0, 0};
    lp.colUpper = {upper0, 10, 10, 10};
    lp.rows = {{1, 1, 1, 0}, {1, 1, 0, 1}, {1, 2, 0, 2}};
    lp.rowLower = {1, -kInf, -5};
    lp.rowUpper = {1, 5, kInf};
    return lp;
}

// Substitutes the given (pivot row, column) pairs directly; the records made, or null.
PresolveColSubstitutionAction0* substitutePairs(LpPresolver& s, std::vector<int32_t> rows,
                                                std::vector<int32_t> columns, PresolveActionPtr& head) {
    std::vector<int32_t> touchedRows, touchedCols;
    s.activateAll();
    head = s.applyColumnSubstitutions({}, rows.data(), columns.data(), int32_t(rows.size()), nullptr, touchedRows,
                                      touchedCols, 3);
    for (const int32_t i : touchedRows) s.rowFlags[size_t(i)] &= uint8_t(~kTouchedFlag);
    for (const int32_t j : touchedCols) s.colFlags[size_t(j)] &= uint8_t(~kTouchedFlag);
    return find<PresolveColSubstitutionAction0>(head);
}

TEST(PresolverCColumnSubstitution, ScoreRatioAndCostLimits) {
    struct Case {
        const char* name;
        DenseLp lp;
        bool substituted;
    };
    DenseLp oneEntryRow = threeByThree();
    oneEntryRow.rows.push_back({1, 0, 0, 0});
    oneEntryRow.rowLower.push_back(-kInf);
    oneEntryRow.rowUpper.push_back(8);
    DenseLp wide;  // J = L = 10: score 62.101 against (10 + 10) x 0.2 = 4
    wide.rows.assign(10, std::vector<double>(10, 1.0));
    for (int32_t i = 0; i < 10; ++i) wide.rows[size_t(i)][size_t(i)] = 2.0;
    wide.cost.assign(10, 1.0);
    wide.colLower.assign(10, 0.0);
    wide.colUpper.assign(10, 1.0);
    wide.rowLower.assign(10, 1.0);
    wide.rowUpper.assign(10, 1.0);
    const Case cases[] = {
        {"J = L = 3 scores -0.9697 below 1.2", threeByThree(), true},
        {"free column goes in the first pass", threeByThree(1.0, -kInf, kInf), true},
        {"cost beyond 5000", threeByThree(5001.0), false},
        {"cost 5000 still allowed", threeByThree(5000.0), true},
        {"entry in a one-entry row", oneEntryRow, false},
        {"J = L = 10 dropped by the score", wide, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto s = stateOf(*c.lp.linear());
        PresolveActionPtr head;
        PresolveColSubstitutionAction0* action = substitutePairs(*s, {0}, {0}, head);
        ASSERT_EQ(action != nullptr, c.substituted);
        if (!c.substituted) {
            EXPECT_GT(s->colLength[0], 0);
            continue;
        }
        EXPECT_EQ(action->records[0].column, 0);
        EXPECT_EQ(s->colLength[0], 0);
        EXPECT_EQ(s->rowLength[0], 0);
    }
}

TEST(PresolverCColumnSubstitution, FillInReachesBothCopiesAndBoundsMove) {
    auto s = stateOf(*threeByThree().linear());
    PresolveActionPtr head;
    ASSERT_NE(substitutePairs(*s, {0}, {0}, head), nullptr);
    // Row 1 - row 0: x1 cancels (explicit zero dropped), -x2 arrives, x3 stays; upper 5 - 1.
    // Row 2 - row 0: x1 + 2 x3 - x2, lower -5 - 1.
    auto rowEntry = [&](int32_t i, int32_t j) {
        const int32_t at = s->findInRow(i, j);
        return at < 0 ? 0.0 : s->rowValue[size_t(at)];
    };
    auto colEntry = [&](int32_t j, int32_t i) {
        const int32_t at = s->findInColumn(j, i);
        return at < 0 ? 0.0 : s->colValue[size_t(at)];
    };
    const double expected[2][4] = {{0, 0, -1, 1}, {0, 1, -1, 2}};
    for (int32_t i = 1; i <= 2; ++i)
        for (int32_t j = 0; j < 4; ++j) {
            EXPECT_EQ(rowEntry(i, j), expected[i - 1][j]) << i << "," << j;
            EXPECT_EQ(colEntry(j, i), expected[i - 1][j]) << i << "," << j;
        }
    EXPECT_EQ(s->findInRow(1, 1), -1);
    EXPECT_EQ(s->findInColumn(1, 1), -1);
    EXPECT_DOUBLE_EQ(s->rowUpper[1], 4.0);
    EXPECT_DOUBLE_EQ(s->rowLower[2], -6.0);
    // Cost 1 of x0 moved onto row 0's columns and the offset.
    EXPECT_DOUBLE_EQ(s->cost[1], 1.0);
    EXPECT_DOUBLE_EQ(s->cost[2], 0.0);
    EXPECT_DOUBLE_EQ(s->objectiveOffset, 1.0);
}

TEST(PresolverCColumnSubstitution, EqualScoresKeepDiscoveryOrder) {
    // Columns 0 and 1 both have J = L = 3 through row 0; the pair listed first wins and marks
    // the row, so the other is skipped in the same call.
    for (const int32_t first : {1, 0}) {
        auto s = stateOf(*threeByThree().linear());
        PresolveActionPtr head;
        PresolveColSubstitutionAction0* action = substitutePairs(*s, {0, 0}, {first, 1 - first}, head);
        ASSERT_NE(action, nullptr);
        ASSERT_EQ(action->records.size(), 1u);
        EXPECT_EQ(action->records[0].column, first);
    }
}

TEST(PresolverCColumnSubstitution, FullStorageIsNoMemory) {
    // Growth 0 leaves room for n entries beyond none: the fill-in cannot be placed.
    Tarvo::ParameterTable params;
    const auto problem = threeByThree().linear();
    auto s = std::make_unique<LpPresolver>(*problem, params, 0.0);
    PresolveActionPtr head;
    EXPECT_THROW(substitutePairs(*s, {0}, {0}, head), Tarvo::NoMemoryException);
}

TEST(PresolverCImpliedFree, BudgetProtocol) {
    PresolveOptionsC options;
    options.substitutionBudget = 18;
    auto s = stateOf(*threeByThree().linear());
    s->activateAll();
    int32_t budget = 3, count = 0;
    s->substituteImpliedFreeColumns(options, nullptr, budget, count);
    EXPECT_EQ(budget, -4);
    // From round 16 on: budget 2 and nothing done.
    auto late = stateOf(*threeByThree(1.0, -kInf, kInf).linear());
    late->activateAll();
    late->roundCount = 16;
    budget = -7;
    count = 0;
    PresolveActionPtr head = late->substituteImpliedFreeColumns(options, nullptr, budget, count);
    EXPECT_EQ(budget, 2);
    EXPECT_EQ(head, nullptr);
    EXPECT_EQ(count, 0);
    // With the default budget limit the budget stays.
    auto same = stateOf(*threeByThree().linear());
    same->activateAll();
    budget = 3;
    same->substituteImpliedFreeColumns({}, nullptr, budget, count);
    EXPECT_EQ(budget, 3);
}

// min c0 x0 + x1 + x2 with x0 free in 1 <= x0 + x1 <= 4 only, x1 in [0, 1], x1 + x2 >= 0.5.
DenseLp freeSingleton(double cost0) {
    DenseLp lp;
    lp.cost = {cost0, 1, 1};
    lp.colLower = {-kInf, 0, 0};
    lp.colUpper = {kInf, 1, 10};
    lp.rows = {{1, 1, 0}, {0, 1, 1}};
    lp.rowLower = {1, 0.5};
    lp.rowUpper = {4, kInf};
    return lp;
}

TEST(PresolverCImpliedFree, FreeSingletonRowValueFollowsTheCostSign) {
    const struct {
        double cost0, rowValue;
    } cases[] = {{2.0, 1.0}, {-2.0, 4.0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.cost0);
        auto s = stateOf(*freeSingleton(c.cost0).linear());
        s->activateAll();
        int32_t budget = -3, count = 0;
        PresolveActionPtr head = s->substituteImpliedFreeColumns({}, nullptr, budget, count);
        auto* action = find<PresolveFreeColSingletonAction0>(head);
        ASSERT_NE(action, nullptr);
        EXPECT_EQ(count, 1);
        EXPECT_EQ(action->records[0].row, 0);
        EXPECT_EQ(s->rowLength[0], 0);
        EXPECT_DOUBLE_EQ(s->objectiveOffset, c.rowValue * c.cost0);
        EXPECT_DOUBLE_EQ(s->cost[1], 1.0 - c.cost0);
        EXPECT_EQ(s->cost[0], 0.0);
    }
}

TEST(PresolverCImpliedFree, UndoWithZeroDualPutsTheRowOnItsLowerBound) {
    auto s = stateOf(*freeSingleton(0.0).linear());
    s->activateAll();
    int32_t budget = -3, count = 0;
    PresolveActionPtr head = s->substituteImpliedFreeColumns({}, nullptr, budget, count);
    auto* action = find<PresolveFreeColSingletonAction0>(head);
    ASSERT_NE(action, nullptr);
    EXPECT_TRUE(action->records[0].savedCosts.empty());
    LpPostsolver record(3, 2);
    record.colPrimal[1] = 0.25;
    replayActions018(head, record);
    EXPECT_EQ(record.rowDual[0], 0.0);
    EXPECT_DOUBLE_EQ(record.colPrimal[0], 0.75);
    EXPECT_DOUBLE_EQ(record.rowActivity[0], 1.0);
    EXPECT_EQ(record.rowCode(0), 3);
    EXPECT_EQ(record.colCode(0), 1);
}

TEST(PresolverCColumnSubstitution, UndoGivesTheColumnValueAndPivotDual) {
    auto s = stateOf(*threeByThree(3.0).linear());
    PresolveActionPtr head;
    ASSERT_NE(substitutePairs(*s, {0}, {0}, head), nullptr);
    // A point of the reduced model: x1 = 0.25, x2 = 0.5, x3 = 1, row duals 0.5 and -0.25.
    LpPostsolver record(4, 3);
    record.colPrimal = {0.0, 0.25, 0.5, 1.0};
    record.rowDual = {0.0, 0.5, -0.25};
    record.cost = s->cost;
    record.rowActivity = {0.0, -0.5 + 1.0, 0.25 - 0.5 + 2.0};  // rows 1 and 2 of the reduced model
    replayActions018(head, record);
    EXPECT_DOUBLE_EQ(record.colPrimal[0], 1.0 - 0.25 - 0.5);
    EXPECT_DOUBLE_EQ(record.cost[0], 3.0);
    EXPECT_DOUBLE_EQ(record.cost[1], 2.0);
    // d_0 = c_0 - a10 y1 - a20 y2 - a00 y0 = 0.
    EXPECT_DOUBLE_EQ(record.rowDual[0], 3.0 - 0.5 + 0.25);
    EXPECT_DOUBLE_EQ(record.rowActivity[1], 0.25 + 0.25 + 1.0);
    EXPECT_DOUBLE_EQ(record.rowActivity[2], 0.25 + 0.5 + 2.0);
    EXPECT_DOUBLE_EQ(record.rowActivity[0], 1.0);
    EXPECT_EQ(record.colCode(0), 1);
    EXPECT_EQ(record.rowCode(0), 3);
}

// The passes with the implied-free substitution give, after postsolve, a KKT point of the
// model with the optimum of a direct solve.
TEST(PresolverCImpliedFree, RoundTripsMatchTheDirectSolve) {
    DenseLp freeSub = threeByThree(-1.0, -kInf, kInf);
    freeSub.rows[1][2] = 1.0;
    const DenseLp models[] = {freeSingleton(2.0), freeSingleton(-0.5), freeSingleton(0.0), threeByThree(-1.0, -100, 100),
                              freeSub};
    for (const DenseLp& lp : models) {
        const auto problem = lp.linear();
        {
            // Without the dominated columns, which may take some of these columns first.
            PresolveOptionsC options;
            options.enableDominated = 0;
            auto s = stateOf(*problem);
            const PresolveActionPtr head = runPassesC(*s, options);
            EXPECT_TRUE(find<PresolveFreeColSingletonAction0>(head) || find<PresolveColSubstitutionAction0>(head))
                << &lp - models;
        }
        expectRoundTripMatchesDirectSolve(*problem);
    }
}

}  // namespace
