// The simple passes of presolver C: row singletons, forcing rows, column singletons, the row
// activity check, tiny entries and empty columns, with their undo steps.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>

#include "PresolverCTestSupport.h"

using namespace presolvectest;
using presolvefixture::DenseLp;

namespace {

// One row over the given columns.
DenseLp oneRow(std::vector<double> coefficients, double rowLower, double rowUpper, std::vector<double> colLower,
               std::vector<double> colUpper, std::vector<double> cost = {}) {
    DenseLp lp;
    lp.cost = cost.empty() ? std::vector<double>(coefficients.size(), 1.0) : cost;
    lp.colLower = std::move(colLower);
    lp.colUpper = std::move(colUpper);
    lp.rows = {std::move(coefficients)};
    lp.rowLower = {rowLower};
    lp.rowUpper = {rowUpper};
    return lp;
}

struct RowSingletonCase {
    double a, rowLower, rowUpper, colLower, colUpper;
    bool removed;  // the row goes
    double lower, upper;
    int32_t status;
};

TEST(PresolverCRowSingletons, RowsBecomeColumnBounds) {
    const RowSingletonCase cases[] = {
        {4, 2, 8, 0, 10, true, 0.5, 2, 0},
        {-2, -8, -2, 0, 10, true, 1, 4, 0},
        {1, 2.0000001, 2, 0, 10, true, 2, 2, 0},  // crossing within the tolerance: one value
        {1, 2.1, 2, 0, 10, false, 2.1, 2, 1},     // crossing beyond it: bounds moved, nothing recorded
        {5e-9, 1, 2, 0, 10, false, 0, 10, 0},     // coefficient too small
        {1, 0, 1, 3, 3, false, 3, 3, 0},          // column already fixed
        {1, -kInf, 1, -kInf, kInf, true, -DBL_MAX, 1, 0},
    };
    for (const RowSingletonCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.a << " [" << c.rowLower << ", " << c.rowUpper << "]");
        auto s = stateOf(*oneRow({c.a}, c.rowLower, c.rowUpper, {c.colLower}, {c.colUpper}).linear());
        s->activateAll();
        PresolveActionPtr head = s->removeRowSingletons({}, nullptr);
        EXPECT_EQ(s->status, c.status);
        EXPECT_EQ(s->rowLength[0] == 0, c.removed);
        EXPECT_DOUBLE_EQ(s->colLower[0], c.lower);
        EXPECT_DOUBLE_EQ(s->colUpper[0], c.upper);
        EXPECT_EQ(find<PresolveRowSingletonAction>(head) != nullptr, c.removed);
        if (c.removed) {
            EXPECT_EQ(s->rowLower[0], 0.0);
        }
    }
}

TEST(PresolverCRowSingletons, FixedColumnLeavesThroughColumnRemoval) {
    DenseLp lp = oneRow({1}, 3, 3, {0}, {10});
    lp.rows.push_back({2});
    lp.rowLower.push_back(0);
    lp.rowUpper.push_back(10);
    auto s = stateOf(*lp.linear());
    s->activateAll();
    PresolveActionPtr head = s->removeRowSingletons({}, nullptr);
    auto* removal = find<PresolveRemoveColumnsAction0>(head);
    ASSERT_NE(removal, nullptr);
    ASSERT_EQ(removal->reductionCount(), 1);
    EXPECT_EQ(removal->records[0].value, 3.0);
    EXPECT_EQ(s->colLength[0], 0);
    EXPECT_DOUBLE_EQ(s->rowUpper[1], 4.0);
}

TEST(PresolverCRowSingletons, UndoGivesTheDualToTheRowThatHoldsTheColumn) {
    auto s = stateOf(*oneRow({4}, 2, 8, {0}, {10}).linear());
    s->activateAll();
    PresolveActionPtr head = s->removeRowSingletons({}, nullptr);
    ASSERT_NE(find<PresolveRowSingletonAction>(head), nullptr);
    // The column ends on the upper bound the row created.
    LpPostsolver record(1, 1);
    record.colPrimal[0] = 2.0;
    record.reducedCost[0] = -3.0;
    record.setColCode(0, 2);
    PresolveActionPtr copy = head;
    replayActions018(copy, record);
    EXPECT_EQ(record.colCode(0), 1);
    EXPECT_EQ(record.reducedCost[0], 0.0);
    EXPECT_DOUBLE_EQ(record.rowDual[0], -0.75);
    EXPECT_DOUBLE_EQ(record.rowActivity[0], 8.0);
    EXPECT_EQ(record.rowCode(0), 2);
    EXPECT_EQ(record.colUpper[0], 10.0);
    // A basic column leaves the row basic with dual 0.
    LpPostsolver basic(1, 1);
    basic.colPrimal[0] = 1.0;
    basic.rowDual[0] = 5.0;
    replayActions018(head, basic);
    EXPECT_EQ(basic.rowCode(0), 1);
    EXPECT_EQ(basic.rowDual[0], 0.0);
    EXPECT_EQ(basic.colCode(0), 1);
}

struct ForcingCase {
    std::vector<double> a;
    double rowLower, rowUpper;
    int32_t status;
    bool redundant;
    std::vector<double> fixedAt;  // empty: nothing fixed
};

TEST(PresolverCForcingRows, ExtremeActivitiesFixRedundantRowsGoInfeasibleRowsStop) {
    const ForcingCase cases[] = {
        {{1, 1}, 4, kInf, 0, false, {2, 2}},
        {{1, -1}, -kInf, -2, 0, false, {0, 2}},
        {{1, 1}, -kInf, 10, 0, true, {}},
        {{1, 1}, 4.5, kInf, 1, false, {}},
        {{1, 1}, 1, 3, 0, false, {}},
    };
    for (const ForcingCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.rowLower << " " << c.rowUpper);
        auto s = stateOf(*oneRow(c.a, c.rowLower, c.rowUpper, {0, 0}, {2, 2}).linear());
        s->activateAll();
        PresolveActionPtr head = s->removeForcingRows({}, nullptr);
        EXPECT_EQ(s->status, c.status);
        EXPECT_EQ(find<PresolveRemoveRowsAction0>(head) != nullptr, c.redundant);
        auto* forcing = find<PresolveForcingRowAction>(head);
        ASSERT_EQ(forcing != nullptr, !c.fixedAt.empty());
        if (!forcing) continue;
        const auto& record = forcing->records[0];
        for (int32_t j = 0; j < 2; ++j) {
            EXPECT_EQ(s->colLower[size_t(j)], c.fixedAt[size_t(j)]);
            EXPECT_EQ(s->colUpper[size_t(j)], c.fixedAt[size_t(j)]);
            EXPECT_EQ(s->colLength[size_t(j)], 0);
        }
        // Columns fixed at their lower bound lead the record, those at their upper bound end it.
        for (int32_t p = 0; p < 2; ++p)
            EXPECT_EQ(s->colLower[size_t(record.columns[size_t(p)])], p < record.numAtLower ? 0.0 : 2.0);
        EXPECT_EQ(record.numAtLower + record.numAtUpper, 2);
        EXPECT_EQ(find<PresolveRemoveColumnsAction0>(head)->reductionCount(), 2);
        EXPECT_EQ(s->rowLength[0], 0);  // emptied, left for the row compaction
    }
}

TEST(PresolverCForcingRows, AlreadyFixedColumnIsRecordedButNotFixedAgain) {
    auto s = stateOf(*oneRow({1, 1, 1}, 5, kInf, {0, 0, 1}, {2, 2, 1}).linear());
    s->activateAll();
    PresolveActionPtr head = s->removeForcingRows({}, nullptr);
    ASSERT_NE(find<PresolveForcingRowAction>(head), nullptr);
    EXPECT_EQ(find<PresolveForcingRowAction>(head)->records[0].columns.size(), 3u);
    EXPECT_EQ(find<PresolveRemoveColumnsAction0>(head)->reductionCount(), 2);
    EXPECT_EQ(s->colLength[2], 1);
}

// Two columns at their upper bound with ratios reducedCost / a of 0.5 and 2: the larger one
// enters, the row takes it as its dual.
TEST(PresolverCForcingRows, UndoChoosesTheColumnWithTheLargestRatio) {
    PresolveForcingRowAction action(nullptr);
    PresolveForcingRowAction::Record r;
    r.columns = {0, 1};
    r.savedBounds = {0, 0};
    r.coefs = {2, 1};
    r.atMax = 1;
    r.row = 0;
    r.numAtLower = 0;
    r.numAtUpper = 2;
    action.records.push_back(r);
    LpPostsolver record(2, 1);
    for (int32_t j = 0; j < 2; ++j) {
        record.colLower[size_t(j)] = record.colUpper[size_t(j)] = record.colPrimal[size_t(j)] = 2.0;
        record.setColCode(j, j == 0 ? 2 : 5);
    }
    record.reducedCost = {1.0, 2.0};
    record.rowLower[0] = 6.0;
    record.rowUpper[0] = DBL_MAX;
    action.undo(record);
    EXPECT_EQ(record.colLower[0], 0.0);
    EXPECT_EQ(record.colCode(1), 1);
    EXPECT_EQ(record.reducedCost[1], 0.0);
    EXPECT_DOUBLE_EQ(record.rowDual[0], 2.0);
    EXPECT_DOUBLE_EQ(record.reducedCost[0], 1.0 - 2.0 * 2.0);
    EXPECT_EQ(record.colCode(0), 2);
    EXPECT_EQ(record.rowCode(0), 3);
    EXPECT_EQ(record.rowActivity[0], 6.0);
}

TEST(PresolverCColumnSingletons, ZeroCostSlackMovesIntoTheRowBounds) {
    auto s = stateOf(*oneRow({1, 2}, 1, 7, {-kInf, 0}, {kInf, 2}, {1, 0}).linear());
    s->activateAll();
    bool freed = true;
    PresolveActionPtr head = s->removeColumnSingletons({}, nullptr, freed);
    EXPECT_FALSE(freed);
    EXPECT_DOUBLE_EQ(s->rowLower[0], -3.0);
    EXPECT_DOUBLE_EQ(s->rowUpper[0], 7.0);
    EXPECT_EQ(s->colLength[1], 0);
    EXPECT_EQ(s->rowLength[0], 1);
    ASSERT_NE(find<PresolveColSingletonAction>(head), nullptr);
    ASSERT_NE(find<PresolveFixColumnsAction0>(head), nullptr);
}

TEST(PresolverCColumnSingletons, RowLosingItsLastFiniteBoundAndColumnsLeftAlone) {
    // a = -1, s in [0, inf): the row's upper bound goes, its lower stays; with no lower bound
    // the row is free and the flag is set.
    for (const double rowLower : {1.0, -kInf}) {
        auto s = stateOf(*oneRow({1, -1}, rowLower, 7, {0, 0}, {5, kInf}, {1, 0}).linear());
        s->activateAll();
        bool freed = false;
        s->removeColumnSingletons({}, nullptr, freed);
        EXPECT_EQ(s->rowLower[0], rowLower > -kInf ? 1.0 : -DBL_MAX);
        EXPECT_EQ(s->rowUpper[0], DBL_MAX);
        EXPECT_EQ(freed, rowLower == -kInf);
    }
    struct Left {
        double a, cost, lower, upper;
    };
    for (const Left& c : {Left{2, 0.5, 0, 2}, Left{5e-9, 0, 0, 2}, Left{2, 0, 1, 1}}) {
        auto s = stateOf(*oneRow({1, c.a}, 1, 7, {0, c.lower}, {5, c.upper}, {1, c.cost}).linear());
        s->activateAll();
        bool freed = false;
        EXPECT_EQ(s->removeColumnSingletons({}, nullptr, freed), nullptr);
    }
    auto q = oneRow({1, 2}, 1, 7, {0, 0}, {5, 2}, {1, 0}).parts().quadratic({1}, {0, 0, 1}, {1});
    auto s = stateOf(*q);
    s->activateAll();
    bool freed = false;
    EXPECT_EQ(s->removeColumnSingletons({}, nullptr, freed), nullptr);
}

struct RoomCase {
    double x, restActivity;
    uint8_t colCode, rowCode;  // before the undo
    double xAfter, activityAfter;
    uint8_t colAfter, rowAfter;
};

// Row 1 <= rest + 2 s <= 7 with s in [0, 2]: the undo's repair and its four room rules.
TEST(PresolverCColumnSingletons, UndoRepairsTheRowAndPicksTheSmallestRoom) {
    const RoomCase cases[] = {
        {0.1, 3.0, 1, 3, 0.0, 3.0, 3, 1},    // the column's lower room
        {1.9, 1.0, 1, 3, 2.0, 5.0, 2, 1},    // the column's upper room
        {1.0, -0.9, 1, 3, 0.95, 1.0, 1, 3},  // the row's lower room
        {1.0, 4.9, 3, 1, 1.05, 7.0, 1, 2},   // the row's upper room (the row was basic)
        {0.0, 0.0, 3, 3, 0.5, 1.0, 4, 3},    // neither basic: repaired, statuses from values
    };
    for (const RoomCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << " " << c.restActivity);
        PresolveColSingletonAction action(nullptr, {{0, 2, 1, 7, 2, 1, 0}});
        LpPostsolver record(2, 1);
        record.colPrimal[1] = c.x;
        record.rowActivity[0] = c.restActivity;
        record.rowDual[0] = 0.25;
        record.setColCode(1, c.colCode);
        record.setRowCode(0, c.rowCode);
        action.undo(record);
        EXPECT_NEAR(record.colPrimal[1], c.xAfter, 1e-12);
        EXPECT_NEAR(record.rowActivity[0], c.activityAfter, 1e-12);
        EXPECT_EQ(record.colCode(1), c.colAfter);
        EXPECT_EQ(record.rowCode(0), c.rowAfter);
        const bool neitherBasic = c.colCode != 1 && c.rowCode != 1;
        EXPECT_DOUBLE_EQ(record.rowDual[0], neitherBasic ? 0.25 : 0.0);
        EXPECT_DOUBLE_EQ(record.reducedCost[1], neitherBasic ? -2.0 * 0.25 : 0.0);
        EXPECT_EQ(record.colUpper[1], 2.0);
        EXPECT_EQ(record.rowLower[0], 1.0);
    }
    // No finite room at all: the column sits between its bounds, the row is basic.
    PresolveColSingletonAction free(nullptr, {{-DBL_MAX, DBL_MAX, -DBL_MAX, DBL_MAX, 2, 1, 0}});
    LpPostsolver record(2, 1);
    record.setColCode(1, 1);
    free.undo(record);
    EXPECT_EQ(record.colCode(1), 4);
    EXPECT_EQ(record.rowCode(0), 1);
}

TEST(PresolverCRowActivities, RowsThatTightenStayRedundantAndFreeRowsGo) {
    DenseLp lp;
    lp.cost = {1, 1, 1, 1};
    lp.colLower = {0, 1, 0, 0};
    lp.colUpper = {5, 3, 1, 1};
    lp.rows = {{1, -1, 0, 0}, {0, 0, 1, 1}, {0, 0, 1, -1}, {0, 0, 0, 0}};
    lp.rowLower = {0, -kInf, -kInf, -kInf};
    lp.rowUpper = {0, 10, kInf, kInf};
    auto s = stateOf(*lp.linear());
    PresolveActionPtr head = s->checkRowActivities({}, nullptr);
    EXPECT_EQ(s->status, 0);
    auto* removal = find<PresolveRemoveRowsAction0>(head);
    ASSERT_NE(removal, nullptr);
    std::vector<int32_t> removed;
    for (const auto& r : removal->records) removed.push_back(r.row);
    std::sort(removed.begin(), removed.end());
    EXPECT_EQ(removed, (std::vector<int32_t>{1, 2}));  // redundant, free
    // x - y = 0 tightened x's work bounds: it stays, and x keeps its bounds in the state.
    EXPECT_EQ(s->rowLength[0], 2);
    EXPECT_EQ(s->colLower[0], 0.0);
    EXPECT_EQ(s->colUpper[0], 5.0);
    EXPECT_TRUE(std::find(s->changedRows.begin(), s->changedRows.end(), 2) != s->changedRows.end());
    EXPECT_TRUE(std::find(s->changedRows.begin(), s->changedRows.end(), 3) == s->changedRows.end());
}

TEST(PresolverCRowActivities, UnreachableRowIsInfeasibleAndNothingIsRemoved) {
    DenseLp lp;
    lp.cost = {1, 1};
    lp.colLower = {0, 0};
    lp.colUpper = {1, 1};
    lp.rows = {{1, 1}, {1, -1}};
    lp.rowLower = {5, -kInf};
    lp.rowUpper = {kInf, kInf};
    auto s = stateOf(*lp.linear());
    EXPECT_EQ(s->checkRowActivities({}, nullptr), nullptr);
    EXPECT_EQ(s->status, 1);
    EXPECT_EQ(s->rowLength[1], 2);
}

struct EmptyColumnCase {
    double cost, lower, upper;
    int32_t status;
    double value, offset;
};

TEST(PresolverCEmptyColumns, ValueByCostAndTheOffset) {
    const EmptyColumnCase cases[] = {
        {3, -2, 5, 0, -2, -6},       {-3, -2, 5, 0, 5, -15},      {1, -kInf, 5, 2, 0, 0},
        {1e-7, -kInf, 4, 0, 4, 4e-7}, {1e-7, -kInf, kInf, 0, 0, 0}, {0, -kInf, kInf, 0, 0, 0},
        {-1, -kInf, 5, 0, 5, -5},
        // A cost below the dual tolerance still drives the column to its finite bound, and
        // counts there: the bound may make it large.
        {-1e-7, 1e-7, 1e20, 0, 1e20, -1e13},
    };
    for (const EmptyColumnCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.cost << " [" << c.lower << ", " << c.upper << "]");
        DenseLp lp = oneRow({1, 0}, 0, 1, {0, c.lower}, {1, c.upper}, {1, c.cost});
        auto s = stateOf(*lp.linear());
        PresolveActionPtr head = s->removeEmptyColumns(nullptr);
        EXPECT_EQ(s->status, c.status);
        auto* action = find<PresolveEmptyColumnsAction>(head);
        ASSERT_NE(action, nullptr);
        if (c.status != 0) continue;
        EXPECT_EQ(action->records[0].value, c.value);
        EXPECT_EQ(action->records[0].cost, c.cost);
        EXPECT_DOUBLE_EQ(s->objectiveOffset, c.offset);
        EXPECT_EQ(s->numCols, 1);
    }
}

TEST(PresolverCEmptyColumns, TinyEntriesBelowTheThresholdGo) {
    DenseLp lp;
    lp.cost = {1, 1, 1};
    lp.colLower = {0, 0, 0};
    lp.colUpper = {1, 1, 1};
    lp.rows = {{1e-11, 9.9e-12, 1}, {2, -9.9e-12, 0}};
    lp.rowLower = {0, 0};
    lp.rowUpper = {1, 1};
    auto s = stateOf(*lp.linear());
    std::vector<int32_t> columns(3);
    int32_t count = 3;
    PresolveActionPtr head = s->dropTinyEntries(columns.data(), count, nullptr);
    ASSERT_EQ(count, 1);
    EXPECT_EQ(columns[0], 1);
    EXPECT_EQ(s->colLength[0], 2);
    EXPECT_EQ(s->colLength[1], 0);
    EXPECT_EQ(s->colList[1].next, Tarvo::NO_LINK);
    EXPECT_EQ(s->rowLength[0], 2);
    EXPECT_EQ(s->rowLength[1], 1);
    EXPECT_EQ(head->reductionCount(), 2);
    // Listed columns: only those are examined.
    int32_t listed = 1;
    columns[0] = 0;
    EXPECT_EQ(s->dropTinyEntries(columns.data(), listed, head), head);
    EXPECT_EQ(listed, 0);
}

TEST(PresolverCEmptyColumns, CompactionRenumbersAndTheUndoRestores) {
    DenseLp lp;
    lp.cost = {1, 2, 3, 4, 5, 6, 7};
    lp.colLower = {0, 0, -1, 0, 0, 2, 0};
    lp.colUpper = {1, 1, 1, 1, 1, 4, 1};
    lp.rows = {{1, 1, 0, 1, 1, 0, 1}};
    lp.rowLower = {0};
    lp.rowUpper = {5};
    auto s = stateOf(*lp.linear());
    PresolveActionPtr head = s->removeEmptyColumns(nullptr);
    ASSERT_EQ(s->numCols, 5);
    EXPECT_EQ(std::vector<int32_t>(s->colOrigIndex.begin(), s->colOrigIndex.begin() + 5),
              (std::vector<int32_t>{0, 1, 3, 4, 6}));
    EXPECT_EQ(s->cost[2], 4.0);
    EXPECT_EQ(s->colStart[5], s->entryCapacity - 1);
    // The list links the five columns in order and ends at the new header.
    int32_t node = 0, seen = 0;
    for (; node != 5 && seen < 6; node = s->colList[size_t(node)].next) ++seen;
    EXPECT_EQ(seen, 5);
    EXPECT_EQ(s->colList[5].prev, 4);
    EXPECT_DOUBLE_EQ(s->objectiveOffset, 3.0 * -1.0 + 6.0 * 2.0);

    LpPostsolver record(7, 1);
    record.numCols = 5;
    for (int32_t j = 0; j < 5; ++j) {
        record.colPrimal[size_t(j)] = 10.0 + j;
        record.reducedCost[size_t(j)] = 20.0 + j;
        record.cost[size_t(j)] = s->cost[size_t(j)];
        record.setColCode(j, j == 2 ? 2 : 4);
    }
    replayActions018(head, record);
    EXPECT_EQ(record.numCols, 7);
    const double value[] = {10, 11, -1, 12, 13, 2, 14};
    const double reduced[] = {20, 21, 3, 22, 23, 6, 24};
    const uint8_t code[] = {4, 4, 3, 2, 4, 3, 4};
    for (int32_t j = 0; j < 7; ++j) {
        EXPECT_EQ(record.colPrimal[size_t(j)], value[j]) << j;
        EXPECT_EQ(record.reducedCost[size_t(j)], reduced[j]) << j;
        EXPECT_EQ(record.colCode(j), code[j]) << j;
        EXPECT_EQ(record.cost[size_t(j)], lp.cost[size_t(j)]) << j;
    }
    EXPECT_EQ(record.colLength[2], 0);
    EXPECT_EQ(record.colStart[5], Tarvo::NO_LINK);
    EXPECT_EQ(record.colUpper[5], 4.0);
}

TEST(PresolverCEmptyColumns, ColumnWithQuadraticEntriesStays) {
    auto q = oneRow({1, 0}, 0, 1, {0, 0}, {1, 1}).parts().quadratic({2}, {0, 0, 1}, {1});
    auto s = stateOf(*q);
    EXPECT_EQ(s->removeEmptyColumns(nullptr), nullptr);
    EXPECT_EQ(s->numCols, 2);
}

}  // namespace

namespace {

TEST(PresolverCRowActivities, ActivityBoundArrays) {
    DenseLp lp;
    lp.cost = {1, 1, 1};
    lp.colLower = {0, 0, 0};
    lp.colUpper = {1, 1, kInf};
    lp.rows = {{1, 1, 0}, {1, 0, 2}, {0, 0, 0}, {0, 0, 0}, {1, -1, 0}, {1, 0, -1}};
    lp.rowLower = {-kInf, 1, 5e-6, -1, -kInf, -2};
    lp.rowUpper = {10, kInf, 1, -2e-6, kInf, kInf};
    auto s = stateOf(*lp.linear());
    s->computeRowActivityBounds();
    const int32_t redundant = s->numColsOrig + 1;
    EXPECT_EQ(s->rowMaxInfCount[0], redundant);  // x + y <= 10 holds always
    EXPECT_EQ(s->rowMinInfCount[0], redundant);
    EXPECT_EQ(s->rowMaxInfCount[1], 1);
    EXPECT_EQ(s->rowMaxFinite[1], 1.0);
    EXPECT_EQ(s->rowMinInfCount[1], 0);
    EXPECT_EQ(s->rowMinFinite[1], 0.0);
    EXPECT_EQ(s->rowLower[2], 0.0);  // empty rows within 10 x tol of 0
    EXPECT_EQ(s->rowUpper[3], 0.0);
    EXPECT_EQ(s->rowMaxInfCount[4], redundant);  // no finite side
    EXPECT_EQ(s->rowMaxInfCount[5], 0);
    EXPECT_EQ(s->rowMinInfCount[5], 1);
    EXPECT_EQ(s->rowMaxFinite[5], 1.0);
}

}  // namespace
