// Presolver C's state, postsolve record, shared column and row removal and reduced model.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>

#include "PresolveRoundTrip.h"
#include "PresolverCTestSupport.h"
#include "SimplexPresolverFixtures.h"
#include "core/Exceptions.h"
#include "presolve/PresolveStorage.h"

using namespace presolvectest;
using presolvefixture::DenseLp;

namespace {

// 10 columns, 4 rows, 20 entries; column 9 is empty.
DenseLp tenByFour() {
    DenseLp lp;
    lp.cost.assign(10, 1.0);
    lp.colLower.assign(10, 0.0);
    lp.colUpper.assign(10, 1.0);
    lp.rows = {{1, 2, 0, 1, 0, 1, 1, 0, 0, 0},
               {0, 1, 1, 0, 1, 0, 1, 0, 1, 0},
               {1, 0, 1, 1, 0, 1, 0, 1, 0, 0},
               {0, 1, 0, 0, 1, 0, 1, 1, 1, 0}};
    lp.rowLower.assign(4, 1.0);
    lp.rowUpper.assign(4, 3.0);
    return lp;
}

TEST(PresolverCState, BuildSizesWeightsAndLinks) {
    const auto s = stateOf(*tenByFour().linear());
    EXPECT_EQ(s->numEntries, 20);
    EXPECT_EQ(s->entryCapacity, 60);
    EXPECT_EQ(s->colRowIndex.size(), 70u);
    EXPECT_EQ(s->colValue.size(), 70u);
    EXPECT_EQ(s->rowColIndex.size(), 60u);
    EXPECT_EQ(s->colStart[10], 59);
    EXPECT_EQ(s->rowStart[4], 59);
    const double first = double((16807LL * 12345678LL) % 2147483647LL) / 2147483647.0;
    EXPECT_DOUBLE_EQ(s->randomWeights[0], first);
    EXPECT_NEAR(s->randomWeights[0], 0.621834786, 1e-9);
    EXPECT_EQ(s->randomWeights.size(), 11u);
    // The empty column is not linked; the others are, in index order.
    EXPECT_EQ(s->colList[9].prev, Tarvo::NO_LINK);
    EXPECT_EQ(s->colList[9].next, Tarvo::NO_LINK);
    EXPECT_EQ(s->colList[8].next, 10);
    EXPECT_EQ(s->colList[10].prev, 8);
    EXPECT_EQ(s->colList[0].prev, Tarvo::NO_LINK);
    // A linear model has no quadratic part.
    EXPECT_TRUE(s->qpColStart.empty() && s->qpColLength.empty() && s->qpRowIndex.empty() && s->qpValue.empty());
    EXPECT_EQ(s->numQpEntries, 0);
    EXPECT_EQ(s->feasibilityTolerance, 1e-6);
}

TEST(PresolverCState, TinyEntriesNeverReachEitherCopy) {
    DenseLp lp;
    lp.cost = {1, 1};
    lp.colLower = {0, 0};
    lp.colUpper = {1, 1};
    lp.rows = {{1e-13, 2e-13}, {-1e-13, 1}};
    lp.rowLower = {0, 0};
    lp.rowUpper = {1, 1};
    const auto s = stateOf(*lp.linear());
    EXPECT_EQ(s->numEntries, 2);
    EXPECT_EQ(s->colLength[0], 0);
    EXPECT_EQ(s->colLength[1], 2);
    EXPECT_EQ(s->rowLength[0], 1);
    EXPECT_EQ(s->rowLength[1], 1);
    EXPECT_EQ(s->rowColIndex[size_t(s->rowStart[0])], 1);
    EXPECT_EQ(s->rowValue[size_t(s->rowStart[0])], 2e-13);
}

TEST(PresolverCState, WeightsCoverTheRowsWhenThereAreMore) {
    DenseLp lp;
    lp.cost = {1};
    lp.colLower = {0};
    lp.colUpper = {1};
    lp.rows = {{1}, {1}, {1}};
    lp.rowLower = {0, 0, 0};
    lp.rowUpper = {1, 1, 1};
    EXPECT_EQ(stateOf(*lp.linear())->randomWeights.size(), 4u);
    lp.rows = {{0}, {0}, {0}};
    const auto empty = stateOf(*lp.linear());
    EXPECT_EQ(empty->colList[1].prev, Tarvo::NO_LINK);  // no column is linked
}

// Bounds beyond 1e100 are infinite in problem data and stored as the largest double, which is
// what the passes test for.
TEST(PresolverCState, InfiniteBoundsAreStoredAsTheLargestDouble) {
    DenseLp lp;
    lp.cost = {1, 1};
    lp.colLower = {-1e101, -1e99};
    lp.colUpper = {1e150, 1e99};
    lp.rows = {{1, 1}};
    lp.rowLower = {-1e120};
    lp.rowUpper = {1e101};
    const auto s = stateOf(*lp.linear());
    EXPECT_EQ(s->colLower[0], -DBL_MAX);
    EXPECT_EQ(s->colUpper[0], DBL_MAX);
    EXPECT_EQ(s->colLower[1], -1e99);
    EXPECT_EQ(s->colUpper[1], 1e99);
    EXPECT_EQ(s->rowLower[0], -DBL_MAX);
    EXPECT_EQ(s->rowUpper[0], DBL_MAX);
    EXPECT_TRUE(s->isFreeColumn[0]);
    EXPECT_FALSE(s->isFreeColumn[1]);
}

// The storage size is computed in 64 bits: a capacity beyond 32-bit positions is refused
// before anything is allocated.
TEST(PresolverCState, CapacityBeyondThirtyTwoBitsIsNoMemory) {
    const auto problem = tenByFour().linear();
    Tarvo::ParameterTable params;
    EXPECT_THROW(LpPresolver(*problem, params, 2e8), Tarvo::NoMemoryException);
    EXPECT_THROW(LpPresolver(*problem, params, 1e18), Tarvo::NoMemoryException);
}

TEST(PresolverCState, MalformedMatrixArraysAreRefused) {
    fixtures::LinearParts p;
    p.n = 1;
    p.m = 2;
    p.objective = {1};
    p.columnLower = {0};
    p.columnUpper = {1};
    p.rowLower = {0, 0};
    p.rowUpper = {1, 1};
    p.values = {1};
    p.rows = {2};  // no such row
    p.starts = {0, 1};
    Tarvo::ParameterTable params;
    EXPECT_THROW(LpPresolver(*p.linear(), params, 2.5), Tarvo::ErrorException);
    p.rows = {1};
    p.starts = {0, 2};  // past the entries
    EXPECT_THROW(LpPresolver(*p.linear(), params, 2.5), Tarvo::ErrorException);
}

// min 5x + y + x^2 ... with Q entries (0,0) = 4, (1,0) = 2 in column 0.
TEST(PresolverCRemoveColumns, QuadraticPartAndCostGoIntoTheOffset) {
    DenseLp lp;
    lp.cost = {5, 1};
    lp.colLower = {3, 0};
    lp.colUpper = {3, 10};
    lp.rows = {{1, 1}};
    lp.rowLower = {-kInf};
    lp.rowUpper = {10};
    const auto problem = lp.parts().quadratic({4, 2, 2, 6}, {0, 2, 4}, {0, 1, 0, 1});
    auto s = stateOf(*problem);
    const int32_t column = 0;
    PresolveActionPtr head = s->removeColumns({}, &column, 1, nullptr);
    EXPECT_DOUBLE_EQ(s->objectiveOffset, 18.0 + 5.0 * 3.0);
    EXPECT_DOUBLE_EQ(s->cost[1], 1.0 + 6.0);
    EXPECT_EQ(s->qpColLength[0], 0);
    EXPECT_EQ(s->qpColLength[1], 1);
    EXPECT_EQ(s->qpRowIndex[size_t(s->qpColStart[1])], 1);
    // The row's finite side moves; its infinite side stays the largest double.
    EXPECT_DOUBLE_EQ(s->rowUpper[0], 7.0);
    EXPECT_EQ(s->rowLower[0], -DBL_MAX);
    EXPECT_EQ(s->rowLength[0], 1);
    ASSERT_NE(find<PresolveRemoveColumnsAction0>(head), nullptr);
    EXPECT_EQ(head->reductionCount(), 1);
}

// A column removed at 0 still takes its quadratic gradient into its reduced cost.
TEST(PresolverCRemoveColumns, UndoAtZeroKeepsTheQuadraticGradient) {
    DenseLp lp;
    lp.cost = {0, 1};
    lp.colLower = {0, 0};
    lp.colUpper = {10, 0};
    lp.rows = {{1, 2}};
    lp.rowLower = {0};
    lp.rowUpper = {10};
    const auto problem = lp.parts().quadratic({2, 3, 3, 4}, {0, 2, 4}, {0, 1, 0, 1});
    auto s = stateOf(*problem);
    const int32_t column = 1;
    PresolveActionPtr head = s->removeColumns({}, &column, 1, nullptr);
    LpPostsolver record(2, 1);
    record.cost[1] = 1.0;
    record.colPrimal[0] = 2.0;
    record.rowDual[0] = 0.5;
    replayActions018(head, record);
    // d = c - a y + (Q x)_1 = 1 - 2 * 0.5 + 3 * 2 + 4 * 0.
    EXPECT_DOUBLE_EQ(record.reducedCost[1], 6.0);
    EXPECT_EQ(record.colCode(1), 3);
    EXPECT_EQ(record.colPrimal[1], 0.0);
}

TEST(PresolverCRemoveColumns, EveryRowNotYetQueuedIsQueuedWithItsColumns) {
    DenseLp lp;
    lp.cost = {1, 1, 1, 1};
    lp.colLower = {2, 0, 0, 0};
    lp.colUpper = {2, 5, 5, 5};
    lp.rows = {{1, 1, 0, 0}, {0, 0, 0, 1}, {0, 0, 1, 0}};
    lp.rowLower = {0, 0, 0};
    lp.rowUpper = {9, 9, 9};
    auto s = stateOf(*lp.linear());
    s->queueRow(1);
    const int32_t column = 0;
    s->removeColumns({}, &column, 1, nullptr);
    std::vector<int32_t> rows = s->changedRows, columns = s->changedCols;
    std::sort(rows.begin(), rows.end());
    std::sort(columns.begin(), columns.end());
    EXPECT_EQ(rows, (std::vector<int32_t>{0, 1, 2}));
    EXPECT_EQ(columns, (std::vector<int32_t>{1, 2}));  // row 1 was queued before: its column 3 is not
    EXPECT_DOUBLE_EQ(s->rowLower[0], -2.0);
    EXPECT_DOUBLE_EQ(s->rowUpper[0], 7.0);
}

TEST(PresolverCFixColumns, UndoRestoresTheOverwrittenBoundAndStatus) {
    DenseLp lp;
    lp.cost = {1};
    lp.colLower = {1};
    lp.colUpper = {kInf};
    lp.rows = {{1}};
    lp.rowLower = {0};
    lp.rowUpper = {10};
    auto s = stateOf(*lp.linear());
    const int32_t column = 0;
    PresolveActionPtr head = s->fixColumnsAtBound({}, &column, 1, true, nullptr);
    EXPECT_EQ(s->colUpper[0], 1.0);
    EXPECT_EQ(s->colLength[0], 0);
    LpPostsolver record(1, 1);
    record.cost[0] = 1.0;
    record.rowDual[0] = 2.0;  // reduced cost 1 - 2 < 0 would say upper; the free side says lower
    replayActions018(head, record);
    EXPECT_EQ(record.colPrimal[0], 1.0);
    EXPECT_EQ(record.colUpper[0], DBL_MAX);
    EXPECT_EQ(record.colCode(0), 3);
    EXPECT_DOUBLE_EQ(record.reducedCost[0], -1.0);
    EXPECT_DOUBLE_EQ(record.rowActivity[0], 1.0);
}

struct EmptyRowCase {
    double lower, upper;
    bool infeasible;
    double recordedLower, recordedUpper;
};

TEST(PresolverCRemoveEmptyRows, BoundsOfEmptyRowsAgainstTheTolerance) {
    const EmptyRowCase cases[] = {
        {2e-6, 1.0, false, 0.0, 0.0}, {2e-5, 1.0, true, 0, 0}, {-3.0, 5.0, false, -3.0, 5.0}, {-1.0, -5e-6, false, 0.0, 0.0}};
    for (const EmptyRowCase& c : cases) {
        SCOPED_TRACE(c.lower);
        DenseLp lp;
        lp.cost = {1};
        lp.colLower = {0};
        lp.colUpper = {1};
        lp.rows = {{1}, {0}};
        lp.rowLower = {0, c.lower};
        lp.rowUpper = {1, c.upper};
        auto s = stateOf(*lp.linear());
        PresolveActionPtr head = s->removeEmptyRows(nullptr);
        EXPECT_EQ(s->status, c.infeasible ? 1 : 0);
        if (c.infeasible) continue;
        auto* action = find<PresolveEmptyRowsAction0>(head);
        ASSERT_NE(action, nullptr);
        ASSERT_EQ(action->records.size(), 1u);
        EXPECT_EQ(action->records[0].row, 1);
        EXPECT_EQ(action->records[0].lower, c.recordedLower);
        EXPECT_EQ(action->records[0].upper, c.recordedUpper);
        EXPECT_EQ(s->numRows, 1);
    }
}

TEST(PresolverCRemoveEmptyRows, RenumbersAndTheUndoPutsRowsBack) {
    DenseLp lp;
    lp.cost = {1, 1};
    lp.colLower = {0, 0};
    lp.colUpper = {1, 1};
    lp.rows = {{1, 0}, {0, 0}, {1, 1}, {0, 0}, {0, 1}};
    lp.rowLower = {0, -1, 0, -2, 0};
    lp.rowUpper = {1, 1, 2, 2, 1};
    auto s = stateOf(*lp.linear());
    PresolveActionPtr head = s->removeEmptyRows(nullptr);
    ASSERT_EQ(s->numRows, 3);
    EXPECT_EQ(std::vector<int32_t>(s->rowOrigIndex.begin(), s->rowOrigIndex.begin() + 3), (std::vector<int32_t>{0, 2, 4}));
    EXPECT_EQ(s->rowUpper[1], 2.0);
    // Column 1 held rows 2 and 4, now 1 and 2.
    std::vector<int32_t> rowsOf1(s->colRowIndex.begin() + s->colStart[1], s->colRowIndex.begin() + s->colStart[1] + 2);
    std::sort(rowsOf1.begin(), rowsOf1.end());
    EXPECT_EQ(rowsOf1, (std::vector<int32_t>{1, 2}));

    LpPostsolver record(2, 5);
    record.numRows = 3;
    for (int32_t i = 0; i < 3; ++i) {
        record.rowActivity[size_t(i)] = 10.0 + i;
        record.rowDual[size_t(i)] = 20.0 + i;
        record.rowLower[size_t(i)] = s->rowLower[size_t(i)];
        record.rowUpper[size_t(i)] = s->rowUpper[size_t(i)];
        record.rowStatus()[i] = uint8_t(0x40 | (i == 1 ? 2 : 3));
    }
    replayActions018(head, record);
    EXPECT_EQ(record.numRows, 5);
    const double activity[] = {10, 0, 11, 0, 12}, dual[] = {20, 0, 21, 0, 22};
    const uint8_t code[] = {3, 1, 2, 1, 3};
    for (int32_t i = 0; i < 5; ++i) {
        EXPECT_EQ(record.rowActivity[size_t(i)], activity[i]) << i;
        EXPECT_EQ(record.rowDual[size_t(i)], dual[i]) << i;
        EXPECT_EQ(record.rowCode(i), code[i]) << i;
    }
    // Only the low three bits move; every byte keeps its own higher bits.
    EXPECT_EQ(record.rowStatus()[0], 0x40 | 3);
    EXPECT_EQ(record.rowStatus()[4], 3);
    EXPECT_EQ(record.rowLower[3], -2.0);
    EXPECT_EQ(record.rowUpper[2], 2.0);
}

TEST(PresolverCRemoveRows, RowsListedTwiceAndColumnsLeftEmpty) {
    DenseLp lp;
    lp.cost = {1, 1};
    lp.colLower = {0, 0};
    lp.colUpper = {1, 1};
    lp.rows = {{1, 1}, {0, 1}};
    lp.rowLower = {-1, 0};
    lp.rowUpper = {3, 1};
    auto s = stateOf(*lp.linear());
    const int32_t rows[] = {0, 0};
    PresolveActionPtr head = s->removeRows(rows, 2, nullptr);
    auto* action = find<PresolveRemoveRowsAction0>(head);
    ASSERT_EQ(action->records.size(), 2u);
    EXPECT_EQ(action->records[0].count, 2);
    EXPECT_EQ(action->records[1].count, 0);
    EXPECT_EQ(action->records[1].lower, 0.0);
    EXPECT_EQ(s->colLength[0], 0);
    EXPECT_EQ(s->colList[0].next, Tarvo::NO_LINK);
    EXPECT_EQ(s->colLength[1], 1);
    EXPECT_EQ(s->rowLength[0], 0);
    EXPECT_EQ(s->rowLower[0], 0.0);
    EXPECT_EQ(s->rowUpper[0], 0.0);

    LpPostsolver record(2, 2);
    record.colPrimal = {0.5, 1.0};
    replayActions018(head, record);
    EXPECT_EQ(record.rowLower[0], -1.0);  // the first record's bounds come back last
    EXPECT_EQ(record.rowUpper[0], 3.0);
    EXPECT_DOUBLE_EQ(record.rowActivity[0], 1.5);
}

struct ClassificationCase {
    double lower, upper, value, dual;
    uint8_t code;
};

TEST(PresolverCRecord, StatusClassificationKeepsHigherBits) {
    const ClassificationCase cases[] = {
        {1, 1, 1, 0, 3},          {1, 1, 1, -1e-9, 2},         {-1e21, 1e21, 5, 0, 0},   {-1e20, 1e21, -1e20, 0, 3},
        {-1e20, 1e21, 0, 0, 4},   {0, 4, 4, 0, 2},             {0, 4, 4 + 2e-6, 0, 4},   {0, 4, 1e-7, 1, 3},
    };
    LpPostsolver record(1, 1);
    for (const ClassificationCase& c : cases) {
        record.colLower[0] = record.rowLower[0] = c.lower;
        record.colUpper[0] = record.rowUpper[0] = c.upper;
        record.colPrimal[0] = record.rowActivity[0] = c.value;
        record.reducedCost[0] = record.rowDual[0] = c.dual;
        record.colStatus[0] = 0xA8 | 1;
        record.colStatus[1] = 0x50 | 1;
        record.setColStatusFromValues(0);
        record.setRowStatusFromValues(0);
        EXPECT_EQ(record.colStatus[0], 0xA8 | c.code) << c.lower << " " << c.value;
        EXPECT_EQ(record.colStatus[1], 0x50 | c.code) << c.lower << " " << c.value;
    }
}

// A reduced model of one column and one row with a result written by hand.
struct SmallReduction {
    std::unique_ptr<ProblemData> original, reduced;
    std::unique_ptr<LpPresolver> state;
    PresolveActionPtr head;
};

SmallReduction reduceBySingletonRemoval(double growth) {
    DenseLp lp;
    lp.cost = {1, 2};
    lp.colLower = {0, 1};
    lp.colUpper = {4, 1};
    lp.rows = {{1, 1}, {1, 0}};
    lp.rowLower = {1, -kInf};
    lp.rowUpper = {5, 3};
    SmallReduction r;
    r.original = lp.linear();
    r.state = stateOf(*r.original, growth);
    r.head = r.state->removeFixedColumns({}, nullptr);
    r.head = r.state->removeEmptyColumns(r.head);
    r.head = r.state->removeEmptyRows(r.head);
    r.reduced = buildReducedProblem018(*r.state, *r.original);
    return r;
}

TEST(PresolverCRecord, FixedStatusesByTheDualAndAdoptedCapacity) {
    for (const double dual : {0.0, 1.0}) {
        SmallReduction r = reduceBySingletonRemoval(1.0);
        const int32_t stateCapacity = r.state->entryCapacity;
        ASSERT_EQ(r.reduced->numColumns(), 1);
        Tarvo::ParameterTable params;
        auto result = Tarvo::makeSlackBasisResult(*r.reduced, params);
        result->basis[0] = 5;
        result->dual[0] = dual;
        LpPostsolver record(*r.reduced, *r.original, std::move(r.state), *result, params, 2.5);
        EXPECT_EQ(record.colCode(0), dual > 0 ? 3 : 2);
        EXPECT_EQ(result->basis[0], dual > 0 ? 3 : 2);
        // The record keeps the room of the buffers it took over (the state was built with growth
        // 1, the record's own growth is 2.5).
        EXPECT_EQ(record.entryCapacity, stateCapacity);
        EXPECT_GE(record.colRowIndex.size(), size_t(record.entryCapacity) + 2u);
        EXPECT_EQ(record.numCols, 1);
        EXPECT_EQ(record.colStart[1], 3);  // the original model's entry count
        replayActions018(r.head, record);
        EXPECT_EQ(record.numCols, 2);
        EXPECT_EQ(record.colPrimal[1], 1.0);
    }
}

TEST(PresolverCReducedProblem, StorageOrderExplicitZerosFlagNameAndConstant) {
    DenseLp lp;
    lp.cost = {1, -1, 3};
    lp.colLower = {0, 0, 2};
    lp.colUpper = {4, 4, 2};
    lp.rows = {{1, 1, 1}, {2, 0, 1}};
    lp.rowLower = {0, 0};
    lp.rowUpper = {10, 10};
    lp.constant = 7.0;
    auto original = lp.linear();
    original->maximise = 1;
    original->name = "model";
    auto s = stateOf(*original);
    PresolveActionPtr head = s->removeFixedColumns({}, nullptr);
    EXPECT_DOUBLE_EQ(s->objectiveOffset, 6.0);
    head = s->removeEmptyColumns(head);
    EXPECT_DOUBLE_EQ(s->objectiveOffset, 6.0);  // counted once, not again by the compaction
    head = s->removeEmptyRows(head);
    // Column 0's entries in the order (row 1, row 0), one of them an explicit zero.
    const int32_t at = s->colStart[0];
    std::swap(s->colRowIndex[size_t(at)], s->colRowIndex[size_t(at) + 1]);
    std::swap(s->colValue[size_t(at)], s->colValue[size_t(at) + 1]);
    s->colValue[size_t(at) + 1] = 0.0;
    const auto reduced = buildReducedProblem018(*s, *original);
    ASSERT_EQ(reduced->numColumns(), 2);
    ASSERT_EQ(reduced->numNonzeros(), 3);
    EXPECT_EQ(reduced->rowIndices()[0], 1);
    EXPECT_EQ(reduced->values()[0], 2.0);
    EXPECT_EQ(reduced->rowIndices()[1], 0);
    EXPECT_EQ(reduced->values()[1], 0.0);
    EXPECT_EQ(reduced->maximise, 1);
    EXPECT_TRUE(reduced->name.empty());
    EXPECT_DOUBLE_EQ(reduced->upper()[2], 8.0);  // row 0 less 1 x 2
    // The reduced model reports the original objective at the restored point:
    // c x - constant = (x0 - x1 + 3 * 2) - 7.
    EXPECT_DOUBLE_EQ(reduced->objectiveConstant, 7.0 - 6.0);
}

TEST(PresolverCReducedProblem, NoColumnsGivesOneStart) {
    DenseLp lp;
    lp.cost = {1, 0};
    lp.colLower = {0, 0};
    lp.colUpper = {1, 1};
    lp.rows = {{0, 0}};
    lp.rowLower = {0};
    lp.rowUpper = {1};
    auto original = lp.linear();
    auto s = stateOf(*original);
    PresolveActionPtr head = s->removeEmptyColumns(nullptr);
    head = s->removeEmptyRows(head);
    const auto reduced = buildReducedProblem018(*s, *original);
    EXPECT_EQ(reduced->numColumns(), 0);
    EXPECT_EQ(reduced->numRows(), 0);
    EXPECT_EQ(reduced->columnStarts()[0], 0);
    EXPECT_EQ(reduced->numNonzeros(), 0);
}

TEST(PresolverCReducedProblem, QuadraticPartFromTheOriginalRestrictedToKeptColumns) {
    DenseLp lp;
    lp.cost = {1, 1, 1};
    lp.colLower = {0, 2, 0};
    lp.colUpper = {5, 2, 5};
    lp.rows = {{1, 1, 1}};
    lp.rowLower = {0};
    lp.rowUpper = {10};
    // Q by columns: column 0 rows {2, 0, 1}, column 1 rows {0, 1}, column 2 rows {0, 2}.
    auto original = lp.parts().quadratic({5, 2, 1, 1, 3, 5, 7}, {0, 3, 5, 7}, {2, 0, 1, 0, 1, 0, 2});
    original->definiteness = 1;
    auto s = stateOf(*original);
    PresolveActionPtr head = s->removeFixedColumns({}, nullptr);
    head = s->removeEmptyColumns(head);
    head = s->removeEmptyRows(head);
    ASSERT_EQ(s->numCols, 2);
    const auto reduced = buildReducedProblem018(*s, *original);
    const auto* q = dynamic_cast<const Tarvo::QpProblemData*>(reduced.get());
    ASSERT_NE(q, nullptr);
    ASSERT_EQ(q->quadNumNonzeros(), 4);
    EXPECT_EQ(std::vector<int32_t>(q->quadColumnStarts(), q->quadColumnStarts() + 3), (std::vector<int32_t>{0, 2, 4}));
    EXPECT_EQ(std::vector<int32_t>(q->quadRowIndices(), q->quadRowIndices() + 4), (std::vector<int32_t>{1, 0, 0, 1}));
    EXPECT_EQ(std::vector<double>(q->quadValues(), q->quadValues() + 4), (std::vector<double>{5, 2, 5, 7}));
    EXPECT_EQ(q->definiteness, 1);
}

// Columns fixed and rows removed by hand, the rest solved by the simplex flow, the chain
// replayed: the point is feasible for the original model, the objective the same as the
// reduced model reports, and the basis has one basic entry per row.
TEST(PresolverCRecord, RoundTripThroughTheSimplexFlow) {
    DenseLp lp;
    lp.cost = {-1, -2, 1, 1};
    lp.colLower = {0, 0, 0, 0};
    lp.colUpper = {10, 10, 5, 1};
    lp.rows = {{1, 1, 1, 0}, {1, 3, 0, 0}, {1, 1, 0, 1}};
    lp.rowLower = {-kInf, -kInf, -100};
    lp.rowUpper = {4, 6, kInf};
    lp.constant = 2.0;
    const auto original = lp.linear();
    auto s = stateOf(*original);
    const int32_t z = 2, w = 3, redundant = 2;
    PresolveActionPtr head = s->fixColumnsAtBound({}, &z, 1, true, nullptr);
    head = s->fixColumnsAtBound({}, &w, 1, false, head);
    head = s->removeRows(&redundant, 1, head);
    head = s->removeEmptyColumns(head);
    head = s->removeEmptyRows(head);
    const auto reduced = buildReducedProblem018(*s, *original);
    ASSERT_EQ(reduced->numColumns(), 2);
    ASSERT_EQ(reduced->numRows(), 2);
    auto result = presolvetest::solveBySimplexFlow(*reduced);
    ASSERT_EQ(result->status, Tarvo::ModelStatus::Optimal);
    result->computePrimalObjective(*reduced);
    const double reducedObjective = result->primalObjective;
    Tarvo::ParameterTable params;
    LpPostsolver record(*reduced, *original, std::move(s), *result, params, 2.5);
    replayActions018(head, record);
    const auto restored = record.originalResult(*original, *result, params);
    const presolvebtest::Kkt k = presolvebtest::kktOf(*original, *restored);
    EXPECT_LE(k.errors.primal(), 1e-9) << k.describe();
    EXPECT_EQ(k.basicCount(), 3);
    EXPECT_NEAR(k.errors.objective, reducedObjective, 1e-9);
    EXPECT_NEAR(k.errors.objective, -5.0 + 1.0 - 2.0, 1e-9);
    EXPECT_DOUBLE_EQ(restored->primal[3], 1.0);
    EXPECT_EQ(restored->basis[3], Tarvo::BasisStatus::AtUpper);
}

}  // namespace

// The copy of one column: ascending rows are copied as they are, repeated rows are summed in
// the order of their first entries, tiny results dropped; positionOfRow is left all -1.
TEST(PresolveStorageCopy, MergedColumnSumsRepeatsAndDropsTinyEntries) {
    struct Case {
        const char* name;
        std::vector<int32_t> rows;
        std::vector<double> values;
        std::vector<int32_t> keptRows;
        std::vector<double> keptValues;
    };
    const std::vector<Case> cases = {
        {"ascending", {0, 2, 3}, {1.0, -2.0, 3.0}, {0, 2, 3}, {1.0, -2.0, 3.0}},
        {"ascending with a tiny entry", {0, 1, 3}, {1.0, 1e-14, 3.0}, {0, 3}, {1.0, 3.0}},
        {"descending", {3, 1, 0}, {1.0, 2.0, 3.0}, {3, 1, 0}, {1.0, 2.0, 3.0}},
        {"repeated row", {1, 3, 1}, {1.0, 2.0, 0.5}, {1, 3}, {1.5, 2.0}},
        {"repeats that cancel", {2, 0, 2}, {1.0, 4.0, -1.0}, {0}, {4.0}},
        {"empty", {}, {}, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int32_t rows = 4, put = 2, end = int32_t(c.rows.size());
        std::vector<int32_t> outRow(8, -7), positionOfRow(size_t(rows), -1);
        std::vector<double> outValue(8, 0.0);
        const int32_t kept = Tarvo::copyMergedColumn(c.rows.data(), c.values.data(), 0, end, end, rows, put,
                                                     outRow.data(), outValue.data(), positionOfRow);
        ASSERT_EQ(kept, int32_t(c.keptRows.size()));
        for (int32_t k = 0; k < kept; ++k) {
            EXPECT_EQ(outRow[size_t(put + k)], c.keptRows[size_t(k)]);
            EXPECT_EQ(outValue[size_t(put + k)], c.keptValues[size_t(k)]);
        }
        EXPECT_EQ(outRow[0], -7);
        EXPECT_EQ(positionOfRow, std::vector<int32_t>(size_t(rows), -1));
    }
    for (const std::vector<int32_t>& bad : {std::vector<int32_t>{0, 4}, std::vector<int32_t>{2, -1}}) {
        std::vector<int32_t> outRow(4), positionOfRow(4, -1);
        std::vector<double> values{1.0, 1.0}, outValue(4);
        EXPECT_THROW(Tarvo::copyMergedColumn(bad.data(), values.data(), 0, 2, 2, 4, 0, outRow.data(),
                                             outValue.data(), positionOfRow),
                     Tarvo::ErrorException);
    }
}
