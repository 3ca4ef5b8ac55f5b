// The hash-based passes of presolver C: equal and opposite rows, equal rows of the rounds,
// parallel rows and duplicate columns, with their undo. Rows or columns of equal hash come
// in no guaranteed order, so every check holds for either order.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>

#include "PresolverCTestSupport.h"

using namespace presolvectest;
using presolvefixture::DenseLp;

namespace {

DenseLp rowsOverTwoColumns(std::vector<std::vector<double>> rows, std::vector<double> lower, std::vector<double> upper) {
    DenseLp lp;
    lp.cost = {1, 1};
    lp.colLower = {0, 0};
    lp.colUpper = {10, 10};
    lp.rows = std::move(rows);
    lp.rowLower = std::move(lower);
    lp.rowUpper = std::move(upper);
    return lp;
}

// The rows that still have entries.
std::vector<int32_t> survivors(const LpPresolver& s) {
    std::vector<int32_t> rows;
    for (int32_t i = 0; i < s.numRows; ++i)
        if (s.rowLength[size_t(i)] > 0) rows.push_back(i);
    return rows;
}

// The range of row i in the scale where its coefficient of column 0 is `reference`.
std::pair<double, double> rangeInScale(const LpPresolver& s, int32_t i, double reference) {
    const int32_t begin = s.rowStart[size_t(i)];
    double first = 0.0;
    for (int32_t e = begin; e < begin + s.rowLength[size_t(i)]; ++e)
        if (s.rowColIndex[size_t(e)] == 0) first = s.rowValue[size_t(e)];
    const double f = reference / first;
    const double a = s.rowLower[size_t(i)] * f, b = s.rowUpper[size_t(i)] * f;
    return f > 0 ? std::make_pair(a, b) : std::make_pair(b, a);
}

struct PairCase {
    std::vector<double> first, second;
    double l1, u1, l2, u2;
    int32_t status;
    int32_t kept;  // rows left: 1 merged, 2 untouched
    double lower, upper;  // the kept row's range in the scale of the first row
};

TEST(PresolverCDuplicateRows, EqualAndOppositeRowsMerge) {
    const PairCase cases[] = {
        {{1, 2}, {1, 2}, 1, 5, 2, 4, 0, 1, 2, 4},
        {{1, 2}, {1, 2}, 1, 3, 2, 5, 0, 1, 2, 3},
        {{1, 2}, {1, 2}, 2, 5, 1, 3, 0, 1, 2, 3},
        {{1, 2}, {1, 2}, 1, 2, 3, 4, 1, 2, 0, 0},
        {{1, -1}, {-1, 1}, 0, 4, -1, 1, 0, 1, 0, 1},
        {{1, -1}, {-1, 1}, -1, 1, 0, 4, 0, 1, -1, 0},
        {{1, 1}, {1, 1 + 1e-13}, 0, 4, 1, 5, 0, 2, 0, 0},
    };
    for (const PairCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "[" << c.l1 << ", " << c.u1 << "] [" << c.l2 << ", " << c.u2 << "]");
        auto s = stateOf(*rowsOverTwoColumns({c.first, c.second}, {c.l1, c.l2}, {c.u1, c.u2}).linear());
        PresolveActionPtr head = s->removeDuplicateRows({}, nullptr);
        EXPECT_EQ(s->status, c.status);
        const std::vector<int32_t> left = survivors(*s);
        ASSERT_EQ(int32_t(left.size()), c.kept);
        if (c.kept != 1) continue;
        const auto range = rangeInScale(*s, left[0], c.first[0]);
        EXPECT_DOUBLE_EQ(range.first, c.lower);
        EXPECT_DOUBLE_EQ(range.second, c.upper);
        auto* action = find<PresolveDupRowAction20>(head);
        ASSERT_NE(action, nullptr);
        ASSERT_EQ(action->records.size(), 1u);
        EXPECT_EQ(action->records[0].kept, left[0]);
        ASSERT_NE(find<PresolveRemoveRowsAction0>(head), nullptr);
    }
}

TEST(PresolverCDuplicateRows, FirstRowOfAContainingPairGoesWithCodeMinusOne) {
    auto s = stateOf(*rowsOverTwoColumns({{1, 2}, {1, 2}}, {1, 2}, {5, 4}).linear());
    PresolveActionPtr head = s->removeDuplicateRows({}, nullptr);
    auto* action = find<PresolveDupRowAction20>(head);
    ASSERT_NE(action, nullptr);
    EXPECT_EQ(action->records[0].removed, 0);
    EXPECT_EQ(action->records[0].kept, 1);
    EXPECT_EQ(action->records[0].code, -1);
    EXPECT_EQ(s->rowLower[1], 2.0);
    EXPECT_EQ(s->rowUpper[1], 4.0);
}

// In the postsolve, a kept row on the bound it took passes its dual to the removed row.
TEST(PresolverCDuplicateRows, UndoPassesTheDualOfTheTakenBound) {
    struct Case {
        int32_t code;
        uint8_t keptCode;
        double removedDual;
        uint8_t removedCode, keptAfter;
        double removedActivity;
    };
    const Case cases[] = {
        {0, 3, 2.0, 3, 1, 5.0},  {0, 2, 0.0, 1, 2, 5.0},   {1, 2, 2.0, 2, 1, 5.0},   {-1, 3, 7.0, 4, 3, 5.0},
        {2, 2, -2.0, 3, 1, -5.0}, {3, 3, -2.0, 2, 1, -5.0}, {-2, 2, 7.0, 4, 2, -5.0}, {3, 1, 0.0, 1, 1, -5.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        PresolveDupRowAction20 action(nullptr, {{1, 0, c.code}});
        LpPostsolver record(1, 2);
        record.rowActivity[0] = 5.0;
        record.rowDual[0] = 2.0;
        record.setRowCode(0, c.keptCode);
        record.rowDual[1] = 7.0;
        record.setRowCode(1, 4);
        action.undo(record);
        EXPECT_EQ(record.rowDual[1], c.removedDual);
        EXPECT_EQ(record.rowCode(1), c.removedCode);
        EXPECT_EQ(record.rowCode(0), c.keptAfter);
        EXPECT_EQ(record.rowDual[0], c.keptAfter == 1 && c.keptCode != 1 ? 0.0 : 2.0);
        EXPECT_EQ(record.rowActivity[1], c.removedActivity);
    }
}

TEST(PresolverCDuplicateRowsFull, EqualRowsOfTheRounds) {
    const PairCase cases[] = {
        {{1, 2}, {1, 2}, 1, 5, 2, 4, 0, 1, 2, 4},
        {{1, 2}, {1, 2}, 1, 3, 2, 5, 0, 1, 2, 3},
        {{1, 2}, {1, 2}, 1, 2, 3, 4, 1, 2, 0, 0},
        {{1, 2}, {1, 2}, 1, 2, 2.0000001, 3, 0, 2, 0, 0},  // within the tolerance: left alone
        {{1, 1}, {1, 1 + 1e-13}, 0, 4, 1, 5, 0, 2, 0, 0},
    };
    for (const PairCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "[" << c.l1 << ", " << c.u1 << "] [" << c.l2 << ", " << c.u2 << "]");
        auto s = stateOf(*rowsOverTwoColumns({c.first, c.second}, {c.l1, c.l2}, {c.u1, c.u2}).linear());
        PresolveActionPtr head = s->removeDuplicateRowsFull({}, nullptr);
        EXPECT_EQ(s->status, c.status);
        const std::vector<int32_t> left = survivors(*s);
        ASSERT_EQ(int32_t(left.size()), c.kept);
        if (c.kept != 1) continue;
        EXPECT_DOUBLE_EQ(s->rowLower[size_t(left[0])], c.lower);
        EXPECT_DOUBLE_EQ(s->rowUpper[size_t(left[0])], c.upper);
        auto* action = find<PresolveDupRowValueAction0>(head);
        ASSERT_NE(action, nullptr);
        EXPECT_EQ(action->records[0].kept, left[0]);
        EXPECT_EQ(action->records[0].ratio, 1.0);
    }
}

TEST(PresolverCDuplicateRowsFull, ThreeEqualRowsLeaveOneWithTwoRecords) {
    DenseLp lp = rowsOverTwoColumns({{1, 1}, {1, 1}, {1, 1}}, {0, 1, 2}, {5, 6, 4});
    lp.rows.push_back({1, 0});
    lp.rowLower.push_back(0);
    lp.rowUpper.push_back(3);
    auto s = stateOf(*lp.linear());
    PresolveActionPtr head = s->removeDuplicateRowsFull({}, nullptr);
    auto* action = find<PresolveDupRowValueAction0>(head);
    ASSERT_NE(action, nullptr);
    EXPECT_EQ(action->records.size(), 2u);
    const std::vector<int32_t> left = survivors(*s);
    ASSERT_EQ(left.size(), 2u);
    EXPECT_EQ(s->rowLower[size_t(left[0])], 2.0);
    EXPECT_EQ(s->rowUpper[size_t(left[0])], 4.0);
}

TEST(PresolverCParallelRows, MultipleRowGoesAndTheUndoScalesItsActivity) {
    auto s = stateOf(*rowsOverTwoColumns({{2, 4}, {1, 2}}, {-kInf, -kInf}, {8, 3}).linear());
    PresolveActionPtr head = s->removeParallelRows({}, nullptr);
    auto* action = find<PresolveDupRowFullAction0>(head);
    ASSERT_NE(action, nullptr);
    ASSERT_EQ(action->records.size(), 1u);
    EXPECT_EQ(action->records[0].removed, 0);
    EXPECT_EQ(action->records[0].kept, 1);
    EXPECT_EQ(action->records[0].code, -1);
    EXPECT_DOUBLE_EQ(action->records[0].ratio, 2.0);
    EXPECT_EQ(s->rowUpper[1], 3.0);
    LpPostsolver record(2, 2);
    record.rowActivity[1] = 2.5;
    action->undo(record);
    EXPECT_DOUBLE_EQ(record.rowActivity[0], 5.0);
}

TEST(PresolverCParallelRows, NegativeRatioExchangesTheBounds) {
    // x + y <= 4 and -2x - 2y <= -2 (x + y >= 1): one row stating 1 <= x + y <= 4.
    auto s = stateOf(*rowsOverTwoColumns({{1, 1}, {-2, -2}}, {-kInf, -kInf}, {4, -2}).linear());
    PresolveActionPtr head = s->removeParallelRows({}, nullptr);
    const std::vector<int32_t> left = survivors(*s);
    ASSERT_EQ(left.size(), 1u);
    const auto range = rangeInScale(*s, left[0], 1.0);
    EXPECT_DOUBLE_EQ(range.first, 1.0);
    EXPECT_DOUBLE_EQ(range.second, 4.0);
    auto* action = find<PresolveDupRowFullAction0>(head);
    ASSERT_NE(action, nullptr);
    EXPECT_LT(action->records[0].ratio, 0.0);
    // The kept row on the bound it took from the removed row hands over its dual.
    const DupRowRecord r = action->records[0];
    LpPostsolver record(2, 2);
    record.setRowCode(r.kept, r.code == 1 ? 2 : 3);
    record.rowDual[size_t(r.kept)] = 3.0;
    record.rowActivity[size_t(r.kept)] = 2.0;
    action->undo(record);
    EXPECT_DOUBLE_EQ(record.rowDual[size_t(r.removed)], 3.0 / r.ratio);
    EXPECT_EQ(record.rowCode(r.kept), 1);
    EXPECT_EQ(record.rowCode(r.removed), r.code == 1 ? 3 : 2);
    EXPECT_DOUBLE_EQ(record.rowActivity[size_t(r.removed)], 2.0 * r.ratio);
}

TEST(PresolverCParallelRows, SingleEntriesAndZeroRatiosAreNotCompared) {
    DenseLp one = rowsOverTwoColumns({{2, 0}, {1, 0}}, {0, 0}, {8, 3});
    auto s = stateOf(*one.linear());
    EXPECT_EQ(s->removeParallelRows({}, nullptr), nullptr);
    auto z = stateOf(*rowsOverTwoColumns({{2, 4}, {1, 2}}, {0, 0}, {8, 3}).linear());
    z->rowValue[size_t(z->rowStart[0])] = 0.0;  // an explicit zero in front
    EXPECT_EQ(z->removeParallelRows({}, nullptr), nullptr);
}

DenseLp twoColumns(double cost0, double cost1, double lower0, double lower1, double upper0, double upper1,
                   double entry = 1.0) {
    DenseLp lp;
    lp.cost = {cost0, cost1, 1};
    lp.colLower = {lower0, lower1, 0};
    lp.colUpper = {upper0, upper1, 1};
    lp.rows = {{1, 1, 1}, {2, 2 * entry, 0}};
    lp.rowLower = {0, 0};
    lp.rowUpper = {20, 30};
    return lp;
}

TEST(PresolverCDuplicateColumns, EqualCostsMergeAndTheUndoSplits) {
    auto s = stateOf(*twoColumns(1, 1, 0, 0, 4, 10).linear());
    PresolveActionPtr head = s->mergeDuplicateColumns({}, nullptr);
    auto* action = find<PresolveDupColAction0>(head);
    ASSERT_NE(action, nullptr);
    ASSERT_EQ(action->records.size(), 1u);
    EXPECT_EQ(action->records[0].kept, 0);
    EXPECT_EQ(action->records[0].removed, 1);
    EXPECT_EQ(s->colUpper[0], 14.0);
    EXPECT_EQ(s->colLength[1], 0);
    EXPECT_EQ(s->rowLength[0], 2);
    EXPECT_EQ(s->rowLength[1], 1);
    EXPECT_EQ(s->cost[1], 0.0);

    LpPostsolver record(3, 2);
    record.colPrimal[0] = 12.0;
    record.cost[0] = 1.0;
    record.reducedCost[0] = 0.5;
    record.setColCode(0, 1);
    action->undo(record);
    EXPECT_EQ(record.colPrimal[1], 10.0);
    EXPECT_EQ(record.colCode(1), 2);
    EXPECT_EQ(record.colPrimal[0], 2.0);
    EXPECT_EQ(record.colUpper[0], 4.0);
    EXPECT_EQ(record.colUpper[1], 10.0);
    EXPECT_EQ(record.cost[1], 1.0);
    EXPECT_EQ(record.reducedCost[1], 0.5);
}

TEST(PresolverCDuplicateColumns, DearerColumnStaysAtZeroWhenTheCheaperOneIsUnbounded) {
    auto s = stateOf(*twoColumns(1, 2, 0, 0, kInf, 5).linear());
    PresolveActionPtr head = s->mergeDuplicateColumns({}, nullptr);
    EXPECT_EQ(find<PresolveDupColAction0>(head), nullptr);
    auto* fix = find<PresolveFixColumnsAction0>(head);
    ASSERT_NE(fix, nullptr);
    ASSERT_EQ(fix->records.size(), 1u);
    EXPECT_EQ(fix->records[0].column, 1);
    EXPECT_EQ(s->colUpper[1], 0.0);
    EXPECT_EQ(s->colLength[1], 0);
}

TEST(PresolverCDuplicateColumns, PairsThatAreLeftAlone) {
    struct Case {
        double cost1, lower1, upper0, entry;
    };
    // Cheaper column bounded; lower bounds 0 and 1; entries equal only up to 1e-15.
    for (const Case& c : {Case{2, 0, 4, 1}, Case{1, 1, 4, 1}, Case{1, 0, 4, 1 + 1e-15}}) {
        auto s = stateOf(*twoColumns(1, c.cost1, 0, c.lower1, c.upper0, 10, c.entry).linear());
        EXPECT_EQ(s->mergeDuplicateColumns({}, nullptr), nullptr);
        EXPECT_EQ(s->colLength[1], 2);
    }
}

TEST(PresolverCDuplicateColumns, ThreeEqualColumnsSumTheirBounds) {
    DenseLp lp;
    lp.cost = {1, 1, 1};
    lp.colLower = {0, 0, 0};
    lp.colUpper = {3, 5, 7};
    lp.rows = {{1, 1, 1}, {2, 2, 2}};
    lp.rowLower = {0, 0};
    lp.rowUpper = {20, 30};
    auto s = stateOf(*lp.linear());
    PresolveActionPtr head = s->mergeDuplicateColumns({}, nullptr);
    auto* action = find<PresolveDupColAction0>(head);
    ASSERT_NE(action, nullptr);
    EXPECT_EQ(action->records.size(), 2u);
    int32_t left = 0;
    for (int32_t j = 0; j < 3; ++j)
        if (s->colLength[size_t(j)] > 0) {
            ++left;
            EXPECT_EQ(s->colUpper[size_t(j)], 15.0);
        }
    EXPECT_EQ(left, 1);
    EXPECT_EQ(s->rowLength[0], 1);
}

}  // namespace
