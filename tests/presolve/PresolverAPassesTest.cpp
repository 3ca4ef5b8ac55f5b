// Presolver-A passes that remove rows and columns: fixed columns and row activities, empty
// and tiny, row and column singletons, forcing rows, parallel and duplicate rows, duplicate
// columns, zero-cost and dominated columns, cones.
#include <gtest/gtest.h>

#include <cmath>

#include "PresolverATestSupport.h"
#include "core/Exceptions.h"

using namespace Tarvo;
using namespace presolvetest;

namespace {

// ---------------------------------------------------------------------------------------------
// Row singletons

TEST(RowSingletons, ImpliedBoundsCrossingsAndSkips) {
    struct Case {
        const char* name;
        double a, rowLower, rowUpper, colLower, colUpper;
        int32_t status;
        double lower, upper;  // the column's bounds after the pass
        bool recorded;
    };
    const Case cases[] = {
        {"2x in [1,3]", 2, 1, 3, 0, 5, 0, 0.5, 1.5, true},
        // The implied bounds [-1.5, -0.5] cross the column's own [0, 5].
        {"-2x in [1,3]", -2, 1, 3, 0, 5, 1, 0, -0.5, false},
        {"crossing near an integer", 1, 1 + 5e-7, 1, -5, 5, 0, 1, 1, true},
        {"crossing elsewhere", 1, 2.5 + 5e-7, 2.5, -5, 5, 0, 2.5, 2.5, true},
        {"crossing the column's bound within tolerance", 1, 5 + 5e-7, 9, -5, 5, 0, 5, 5, true},
        {"infinite side after division", 1e-7, 0, 1e94, 0, kInf, 0, 0, kInf, true},
        {"tiny coefficient", 1e-9, 1, 3, 0, 5, 0, 0, 5, false},
        {"nearly fixed column", 1, 1, 3, 2, 2 + 1e-7, 0, 2, 2 + 1e-7, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Column 0 also sits in a second row, so that it stays after its singleton row leaves.
        Lp lp{{1, 1}, {c.colLower, 0}, {c.colUpper, 1}, {c.rowLower, -kInf}, {c.rowUpper, 10},
              {{0, 0, c.a}, {1, 0, 1}, {1, 1, 1}}};
        Presolved p(lp);
        bool repeat = true;
        p.chain = p->removeRowSingletons(std::move(p.chain), repeat);
        EXPECT_FALSE(repeat);
        EXPECT_EQ(p->presolveStatus, c.status);
        EXPECT_EQ(p.find<RowSingletonStep>() != nullptr, c.recorded);
        EXPECT_DOUBLE_EQ(p->colLower[0], c.lower);
        EXPECT_DOUBLE_EQ(p->colUpper[0], c.upper);
        if (c.recorded) {
            EXPECT_EQ(p->rowLength[0], 0);
            // A column fixed by its singleton row is eliminated in the same call.
            EXPECT_EQ(p->colLength[0], c.lower == c.upper ? 0 : 1);
        }
    }
}

TEST(RowSingletons, UndoOfABasicColumnMakesTheRowBasic) {
    Lp lp{{-1, 1}, {0, 0}, {5, 1}, {1, -kInf}, {3, 10}, {{0, 0, 2}, {1, 0, 1}, {1, 1, 1}}};
    Presolved p(lp);
    bool repeat = false;
    p.chain = p->removeRowSingletons(std::move(p.chain), repeat);
    auto reduced = p.reduce();
    // x strictly inside [0.5, 1.5] and basic.
    auto post = p.replay(*reduced, *resultFor(*reduced, {1.0, 0.0}, {0.0, 0.0}, {1, 3}, {1, 1}));
    EXPECT_EQ(post->statusOfRow(0), 1);
    EXPECT_EQ(post->rowDual[0], 0.0);
    EXPECT_EQ(post->rowActivity[0], 2.0);
    // At the tightened upper bound 1.5: the row takes the reduced cost as its dual.
    Presolved q(lp);
    q.chain = q->removeRowSingletons(std::move(q.chain), repeat);
    auto reduced2 = q.reduce();
    auto result = resultFor(*reduced2, {1.5, 0.0}, {0.0, 0.0}, {2, 3}, {1, 1});
    auto post2 = q.replay(*reduced2, *result);
    EXPECT_EQ(post2->statusOfColumn(0), 1);
    EXPECT_DOUBLE_EQ(post2->rowDual[0], -1.0 / 2);
    EXPECT_EQ(post2->reducedCost[0], 0.0);
    EXPECT_EQ(post2->statusOfRow(0), 2);
}

// ---------------------------------------------------------------------------------------------
// Forcing and redundant rows

TEST(ForcingRows, ForcedColumnsRedundantRowsAndInfeasibility) {
    {
        // x1 + x2 >= 2 on [0,1]^2: both at 1.
        Presolved p(Lp{{1, 3}, {0, 0}, {1, 1}, {2}, {kInf}, {{0, 0, 1}, {0, 1, 1}}});
        p.chain = p->removeForcingRows(std::move(p.chain));
        auto* forcing = p.find<ForcingRowStep>();
        ASSERT_NE(forcing, nullptr);
        EXPECT_TRUE(forcing->records[0].atLowerActivity);
        EXPECT_EQ(p->colLower[0], 1.0);
        EXPECT_EQ(p->colLower[1], 1.0);
        EXPECT_EQ(p->colLength[0], 0);
        // Undo with both reduced costs positive: the larger ratio's column becomes basic.
        auto reduced = p.reduce();
        auto post = p.replay(*reduced, *resultFor(*reduced, {1, 1}, {0}, {5, 5}, {1}));
        EXPECT_EQ(post->statusOfColumn(1), 1);
        EXPECT_EQ(post->rowDual[0], 3.0);
        EXPECT_EQ(post->statusOfRow(0), 3);
        EXPECT_EQ(post->reducedCost[1], 0.0);
        EXPECT_EQ(post->reducedCost[0], 1.0 - 3.0);
        EXPECT_EQ(post->statusOfColumn(0), 2);
        EXPECT_EQ(post->colUpper[0], 1.0);
        EXPECT_EQ(post->colLower[0], 0.0);
    }
    {
        // x1 - x2 <= -1: x1 at 0, x2 at 1.
        Presolved p(Lp{{1, 1}, {0, 0}, {1, 1}, {-kInf}, {-1}, {{0, 0, 1}, {0, 1, -1}}});
        p.chain = p->removeForcingRows(std::move(p.chain));
        EXPECT_EQ(p->colUpper[0], 0.0);
        EXPECT_EQ(p->colLower[1], 1.0);
        EXPECT_FALSE(p.find<ForcingRowStep>()->records[0].atLowerActivity);
    }
    {
        // Within 0.01 tol of its sides: redundant and removed.
        Presolved p(Lp{{1, 1}, {0, 0}, {1, 1}, {-kInf}, {2 - 1e-9}, {{0, 0, 1}, {0, 1, 1}}});
        p.chain = p->removeForcingRows(std::move(p.chain));
        ASSERT_NE(p.headAs<RemovedRowsStep>(), nullptr);
        EXPECT_EQ(p->rowLength[0], 0);
    }
    for (uint32_t options : {31u, 31u | PresolveOption::KeepGoing}) {
        Presolved p(Lp{{1, 1}, {0, 0}, {1, 1}, {3}, {kInf}, {{0, 0, 1}, {0, 1, 1}}}, options);
        p.chain = p->removeForcingRows(std::move(p.chain));
        EXPECT_EQ(p->presolveStatus, options & PresolveOption::KeepGoing ? 0 : 1);
        EXPECT_EQ(p.chain, nullptr);
    }
}

// ---------------------------------------------------------------------------------------------
// Empty rows, tiny entries

TEST(EmptyRowsAndTinyEntries, EmptyRowsAreCheckedAgainstZero) {
    // Row 1 is empty from the start.
    Lp lp{{1}, {0}, {1}, {0, 1e-7}, {1, 2}, {{0, 0, 1}}};
    Presolved p(lp);
    p.chain = p->removeEmptyRows(std::move(p.chain));
    EXPECT_EQ(p->numRows, 1);
    auto reduced = p.reduce();
    auto post = p.replay(*reduced, *resultFor(*reduced, {0.5}, {0.0}));
    EXPECT_EQ(post->numRows, 2);
    EXPECT_EQ(post->rowLower[1], 0.0);
    EXPECT_EQ(post->rowUpper[1], 0.0);
    EXPECT_EQ(post->rowActivity[1], 0.0);
    EXPECT_EQ(post->rowDual[1], 0.0);
    EXPECT_EQ(post->statusOfRow(1), 1);
    EXPECT_EQ(post->rowActivity[0], 0.5);
    EXPECT_EQ(post->colRow[size_t(post->colStart[0])], 0);

    for (uint32_t options : {31u, 31u | PresolveOption::KeepGoing}) {
        Presolved q(Lp{{1}, {0}, {1}, {0, 1}, {1, 2}, {{0, 0, 1}}}, options);
        q.chain = q->removeEmptyRows(std::move(q.chain));
        if (options & PresolveOption::KeepGoing) {
            EXPECT_EQ(q->presolveStatus, 0);
            EXPECT_EQ(q.headAs<EmptyRowsStep>()->records[0].rowLower, 0.0);
        } else {
            EXPECT_EQ(q->presolveStatus, 1);
        }
    }
}

TEST(EmptyRowsAndTinyEntries, TinyEntriesLeaveAndComeBackAsZeros) {
    Lp lp{{1, 1, 1}, {0, 0, 0}, {1, 1, 1}, {0, 0}, {1, 1}, {{0, 0, 5e-12}, {0, 1, 1e-11}, {1, 2, 2e-12}, {1, 0, 1}}};
    Presolved p(lp);
    std::vector<int32_t> list(3);
    int32_t count = 3;
    p.chain = p->dropTinyEntries(list.data(), count, std::move(p.chain));
    EXPECT_EQ(count, 2);
    EXPECT_EQ(list[0], 0);
    EXPECT_EQ(list[1], 2);
    EXPECT_EQ(p->colLength[0], 1);
    EXPECT_EQ(p->colLength[1], 1);
    EXPECT_EQ(p->rowLength[0], 1);
    EXPECT_EQ(p->colLength[2], 0);
    EXPECT_EQ(p->colLink[2].next, NO_LINK);
    auto reduced = p.reduce();
    auto post = p.replay(*reduced, *resultFor(*reduced, {0, 0, 0}, {0, 0}));
    EXPECT_EQ(post->colLength[0], 2);
    EXPECT_EQ(post->colLength[2], 1);
    EXPECT_EQ(post->colValue[size_t(post->colStart[2])], 0.0);
}

// ---------------------------------------------------------------------------------------------
// Empty columns and cones

TEST(EmptyColumns, ValueFromCostAndBounds) {
    struct Case {
        double cost, lower, upper;
        int32_t status;
        double value, shift;
    };
    const Case cases[] = {
        {2, 1, 5, 0, 1, 2},
        {-2, 1, 5, 0, 5, -10},
        {-2, 1, kInf, 2, 0, 0},
        // A cost below the dual tolerance still drives the column to its finite bound, and
        // counts there: the bound may make it large.
        {1e-9, 3, 7, 0, 3, 3e-9},
        {-1e-9, 1e-7, 1e20, 0, 1e20, -1e11},
        {1e-9, -kInf, kInf, 0, 0, 0},
        // Cost between the dual tolerance (1e-7 here) and 1e-6 towards an infinite bound: the
        // zero-cost value, with its cost counted.
        {-5e-7, 2, kInf, 0, 2, -1e-6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cost);
        Presolved p(Lp{{c.cost, 1}, {c.lower, 0}, {c.upper, 1}, {0}, {1}, {{0, 1, 1}}});
        p->dualTolerance = 1e-7;
        p.chain = p->removeConicRestrictions(std::move(p.chain));
        EXPECT_EQ(p->presolveStatus, c.status);
        auto* step = p.headAs<EmptyColumnsStep>();
        ASSERT_NE(step, nullptr);
        if (c.status != 0) continue;
        EXPECT_EQ(p->numCols, 1);
        EXPECT_EQ(p->colOrigIndex[0], 1);
        EXPECT_EQ(step->records[0].value, c.value);
        EXPECT_DOUBLE_EQ(p->objectiveShift, c.shift);
        auto reduced = p.reduce();
        auto post = p.replay(*reduced, *resultFor(*reduced, {0.5}, {0.0}));
        EXPECT_EQ(post->numCols, 2);
        EXPECT_EQ(post->colSolution[0], c.value);
        EXPECT_EQ(post->colSolution[1], 0.5);
        EXPECT_EQ(post->cost[0], c.cost);
        EXPECT_EQ(post->colLower[0], c.lower);
        EXPECT_EQ(post->statusOfColumn(0), basisStatusFromValue(c.lower, c.upper, c.value, c.cost, 1e-6));
    }
}

// A conic model: columns 0..2 a quadratic cone (column 0 leading) fixed at the given values,
// column 3 plain in one row with column 0.
std::unique_ptr<ProblemData> fixedCone(double a, double b, double c) {
    std::vector<double> cost{0, 0, 0, 1}, lower{a, b, c, 0}, upper{a, b, c, 1}, rowLower{0}, rowUpper{10};
    std::vector<int32_t> starts{0, 0, 0, 0, 1}, rows{0};
    std::vector<double> values{1};
    std::vector<ColumnCone> cones(4);
    for (int j = 0; j < 3; ++j) cones[size_t(j)] = ColumnCone{ConeKind::Quadratic, 0, j, 3};
    return std::make_unique<ConicProblemData>(4, 1, cost.data(), upper.data(), lower.data(), rowUpper.data(),
                                              rowLower.data(), 1, values.data(), starts.data(), rows.data(), 0.0,
                                              cones.data());
}

TEST(ConicRestrictions, FixedConesAreDroppedOrProvedInfeasible) {
    struct Case {
        double a, b, c;
        int32_t status;
    };
    const Case cases[] = {{5, 3, 4, 0}, {4, 3, 4, 1}, {1.7, 0.8, 1.5, 0}, {-5, 3, 4, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.a);
        Presolved p(fixedCone(c.a, c.b, c.c));
        testing::internal::CaptureStdout();
        p.chain = p->removeConicRestrictions(std::move(p.chain));
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(p->presolveStatus, c.status);
        if (c.status == 0) {
            EXPECT_EQ(out,
                      "Variable [0]: Removing conic restriction (cone 0).\n"
                      "Variable [1]: Removing conic restriction (cone 0).\n"
                      "Variable [2]: Removing conic restriction (cone 0).\n");
            // The members are plain empty columns now and leave.
            EXPECT_EQ(p->numCols, 1);
            EXPECT_EQ(p->colCones[0].kind, 0);
        } else {
            EXPECT_EQ(out, "");
            EXPECT_EQ(p->colCones[0].kind, ConeKind::Quadratic);
        }
    }
    // A cone with a free member stays.
    auto problem = fixedCone(5, 3, 4);
    problem->upper()[2] = 10;
    Presolved q(std::move(problem));
    q.chain = q->removeConicRestrictions(std::move(q.chain));
    EXPECT_EQ(q->colCones[0].kind, ConeKind::Quadratic);
    EXPECT_EQ(q->numCols, 4);
}

TEST(ConicRestrictions, AnUnknownConeKindIsAnInternalError) {
    Presolved p(fixedCone(5, 3, 4));
    p->colCones[1].kind = 7;
    EXPECT_THROW(p.chain = p->removeConicRestrictions(std::move(p.chain)), ErrorException);
    EXPECT_THROW(p.chain = p->checkRowActivities(std::move(p.chain)), ErrorException);
}

TEST(ConicRestrictions, LeadingMembersBecomeNonnegative) {
    for (double upper : {3.0, -1.0}) {
        auto problem = fixedCone(0, 3, 4);
        problem->lower()[0] = -5;
        problem->upper()[0] = upper;
        Presolved p(std::move(problem));
        p.chain = p->checkRowActivities(std::move(p.chain));
        EXPECT_EQ(p->colLower[0], 0.0);
        EXPECT_EQ(p->presolveStatus, upper < 0 ? 1 : 0);
    }
}

// ---------------------------------------------------------------------------------------------
// Fixed columns and row activities

TEST(RowActivities, FreeRedundantAndBoundingRows) {
    // Row 0 is free, row 1 bounds x and y above by 2, row 2 (x <= 5) is then redundant.
    Lp lp{{1, 1, 1}, {0, 0, 4}, {kInf, kInf, 4}, {-2e15, -kInf, -kInf}, {2e15, 2, 5},
          {{0, 0, 1}, {0, 1, 1}, {1, 0, 1}, {1, 1, 1}, {2, 0, 1}}};
    Presolved p(lp);
    p.chain = p->removeFixedColumns(std::move(p.chain));
    EXPECT_EQ(p.chain, nullptr) << "a fixed column without entries is left";
    p.chain = p->checkRowActivities(std::move(p.chain));
    auto* step = p.headAs<RemovedRowsStep>();
    ASSERT_NE(step, nullptr);
    ASSERT_EQ(step->records.size(), 2u);
    EXPECT_EQ(step->records[0].row, 0);
    EXPECT_EQ(step->records[1].row, 2);
    EXPECT_EQ(p->rowLength[1], 2);
    // Derived bounds stay in the propagation: the state's bounds are unchanged.
    EXPECT_EQ(p->colUpper[0], kInf);

    // Two infinite contributors to the maximum: no bound from the lower side, nothing removed.
    Presolved q(Lp{{1, 1}, {0, 0}, {kInf, kInf}, {1}, {kInf}, {{0, 0, 1}, {0, 1, 1}}});
    q.chain = q->checkRowActivities(std::move(q.chain));
    EXPECT_EQ(q.chain, nullptr);

    // A row that the bounds cannot meet.
    Presolved r(Lp{{1, 1}, {0, 0}, {1, 1}, {3}, {kInf}, {{0, 0, 1}, {0, 1, 1}}});
    r.chain = r->checkRowActivities(std::move(r.chain));
    EXPECT_EQ(r->presolveStatus, 1);
}

// ---------------------------------------------------------------------------------------------
// Column singletons

TEST(ColumnSingletons, ZeroCostSingletonsRelaxTheirRow) {
    Lp lp{{0, 1, 2, 0}, {0, 0, 0, -kInf}, {5, 10, 5, kInf}, {3, -kInf}, {8, 4},
          {{0, 0, 2}, {0, 1, 1}, {1, 2, 1}, {1, 1, 1}, {1, 3, 1}}};
    Presolved p(lp);
    bool rowFreed = false;
    p.chain = p->removeColumnSingletons(std::move(p.chain), rowFreed);
    ASSERT_NE(p.find<ColumnSingletonStep>(), nullptr);
    EXPECT_EQ(p->rowLower[0], -7.0);
    EXPECT_EQ(p->rowUpper[0], 8.0);
    EXPECT_EQ(p->colLength[0], 0);
    // Column 2 has a cost: it stays. Column 3 is free: row 1 becomes free.
    EXPECT_EQ(p->colLength[2], 1);
    EXPECT_TRUE(rowFreed);
    EXPECT_EQ(p->rowLower[1], -kInf);

    // Postsolve of a violated row moves the column just enough.
    Presolved q(Lp{{0, 1}, {0, 0}, {5, 10}, {3}, {8}, {{0, 0, 2}, {0, 1, 1}}});
    q.chain = q->removeColumnSingletons(std::move(q.chain), rowFreed);
    auto reduced = q.reduce();
    auto post = q.replay(*reduced, *resultFor(*reduced, {0, 0}, {0}, {3, 3}, {3}));
    EXPECT_EQ(post->colSolution[0], 1.5);
    EXPECT_EQ(post->rowActivity[0], 3.0);
}

// ---------------------------------------------------------------------------------------------
// Parallel and duplicate rows

TEST(ParallelRows, ContainedRangesAndOptions) {
    {
        Presolved p(Lp{{1, 1}, {0, 0}, {9, 9}, {2, 3}, {kInf, kInf}, {{0, 0, 2}, {0, 1, 4}, {1, 0, 1}, {1, 1, 2}}});
        p.chain = p->removeParallelRows(std::move(p.chain));
        auto* step = p.find<ParallelRowsStep>();
        ASSERT_NE(step, nullptr);
        EXPECT_EQ(step->records[0].removedRow, 0);
        EXPECT_EQ(step->records[0].keptRow, 1);
        EXPECT_EQ(step->records[0].tightenedSide, -1);
        EXPECT_EQ(step->records[0].ratio, 2.0);
    }
    // x - y <= 1 and -x + y <= 1: a range only with option 0x10.
    const Lp range{{1, 1}, {0, 0}, {9, 9}, {-kInf, -kInf}, {1, 1}, {{0, 0, 1}, {0, 1, -1}, {1, 0, -1}, {1, 1, 1}}};
    for (uint32_t options : {2u, 0x12u, 1u}) {
        SCOPED_TRACE(options);
        Presolved p(range, options);
        p.chain = p->removeParallelRows(std::move(p.chain));
        if (options == 0x12u) {
            ASSERT_NE(p.find<ParallelRowsStep>(), nullptr);
            EXPECT_EQ(p->rowLower[1], -1.0);
            EXPECT_EQ(p->rowUpper[1], 1.0);
            EXPECT_EQ(p->rowLength[0], 0);
        } else {
            EXPECT_EQ(p.chain, nullptr);
        }
    }
}

TEST(DuplicateRows, EqualNegatedAndInfeasiblePairs) {
    {
        // Three identical rows: exactly one survives.
        Presolved p(Lp{{1, 1}, {0, 0}, {9, 9}, {1, 1, 1}, {4, 4, 4},
                       {{0, 0, 1}, {0, 1, 1}, {1, 0, 1}, {1, 1, 1}, {2, 0, 1}, {2, 1, 1}}});
        p.chain = p->removeDuplicateRows(std::move(p.chain));
        EXPECT_EQ((p->rowLength[0] > 0) + (p->rowLength[1] > 0) + (p->rowLength[2] > 0), 1);
    }
    for (bool full : {false, true}) {
        // x + y <= 4 and x + y >= 1: one range with 0x10.
        Presolved p(Lp{{1, 1}, {0, 0}, {9, 9}, {-kInf, 1}, {4, kInf}, {{0, 0, 1}, {0, 1, 1}, {1, 0, 1}, {1, 1, 1}}});
        p.chain = full ? p->removeDuplicateRowsFull(std::move(p.chain)) : p->removeDuplicateRows(std::move(p.chain));
        const int32_t kept = p->rowLength[0] > 0 ? 0 : 1;
        EXPECT_EQ(p->rowLower[size_t(kept)], 1.0);
        EXPECT_EQ(p->rowUpper[size_t(kept)], 4.0);
        EXPECT_EQ(p->rowLength[size_t(1 - kept)], 0);
    }
    {
        // x + y <= 4 and -x - y <= -1: negated rows make one range.
        Presolved p(Lp{{1, 1}, {0, 0}, {9, 9}, {-kInf, -kInf}, {4, -1}, {{0, 0, 1}, {0, 1, 1}, {1, 0, -1}, {1, 1, -1}}});
        p.chain = p->removeDuplicateRows(std::move(p.chain));
        auto* step = p.find<DuplicateRowsStep>();
        ASSERT_NE(step, nullptr);
        EXPECT_TRUE(step->records[0].kind == 2 || step->records[0].kind == 3);
        const int32_t kept = step->records[0].keptRow;
        const double sign = p->rowValue[size_t(p->rowStart[size_t(kept)])];
        EXPECT_EQ(p->rowLower[size_t(kept)] * sign, sign > 0 ? 1.0 : -4.0);
        // Without 0x10 both stay.
        Presolved q(Lp{{1, 1}, {0, 0}, {9, 9}, {-kInf, -kInf}, {4, -1}, {{0, 0, 1}, {0, 1, 1}, {1, 0, -1}, {1, 1, -1}}}, 2);
        q.chain = q->removeDuplicateRows(std::move(q.chain));
        EXPECT_EQ(q.chain, nullptr);
    }
    for (uint32_t options : {31u, 31u | PresolveOption::KeepGoing}) {
        Presolved p(Lp{{1, 1}, {0, 0}, {9, 9}, {-kInf, 3}, {1, kInf}, {{0, 0, 1}, {0, 1, 1}, {1, 0, 1}, {1, 1, 1}}}, options);
        p.chain = p->removeDuplicateRowsFull(std::move(p.chain));
        EXPECT_EQ(p->presolveStatus, options & PresolveOption::KeepGoing ? 0 : 1);
    }
}

// ---------------------------------------------------------------------------------------------
// Duplicate columns

TEST(DuplicateColumns, MergeSplitAndFix) {
    const Lp merge{{1, 1}, {0, 0}, {3, 5}, {6}, {kInf}, {{0, 0, 1}, {0, 1, 1}}};
    Presolved p(merge);
    p.chain = p->mergeDuplicateColumns(std::move(p.chain));
    auto* step = p.headAs<DuplicateColumnStep>();
    ASSERT_NE(step, nullptr);
    EXPECT_EQ(step->records[0].keptColumn, 0);
    EXPECT_EQ(p->colUpper[0], 8.0);
    EXPECT_EQ(p->colLength[1], 0);
    EXPECT_EQ(p->rowLength[0], 1);
    auto reduced = p.reduce();
    auto post = p.replay(*reduced, *resultFor(*reduced, {6, 0}, {1}, {1, 3}, {3}));
    EXPECT_EQ(post->colSolution[1], 5.0);
    EXPECT_EQ(post->statusOfColumn(1), 2);
    EXPECT_EQ(post->colSolution[0], 1.0);
    EXPECT_EQ(post->colUpper[0], 3.0);
    EXPECT_EQ(post->colLength[1], 1);

    // A lower bound other than 0 keeps them apart.
    Presolved q(Lp{{1, 1}, {1, 0}, {3, 5}, {6}, {kInf}, {{0, 0, 1}, {0, 1, 1}}});
    q.chain = q->mergeDuplicateColumns(std::move(q.chain));
    EXPECT_EQ(q.chain, nullptr);

    // Costs 1 and 2, the cheaper column without upper bound: the dearer one is fixed at 0.
    for (double cheapUpper : {kInf, 7.0}) {
        Presolved r(Lp{{2, 1}, {0, 0}, {3, cheapUpper}, {6}, {kInf}, {{0, 0, 1}, {0, 1, 1}}});
        r.chain = r->mergeDuplicateColumns(std::move(r.chain));
        if (cheapUpper == kInf) {
            ASSERT_NE(r.headAs<BoundFixStep>(), nullptr);
            EXPECT_EQ(r->colUpper[0], 0.0);
        } else {
            EXPECT_EQ(r.chain, nullptr);
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Zero-cost columns

TEST(ZeroCostColumns, FixedOrFreeingTheirRows) {
    {
        // Rows <= with positive coefficients: the column goes to its lower bound.
        Presolved p(Lp{{0, 1}, {0, 0}, {5, 1}, {-kInf, -kInf}, {4, 6}, {{0, 0, 1}, {1, 0, 2}, {0, 1, 1}}});
        p.chain = p->fixZeroCostColumns(std::move(p.chain));
        ASSERT_NE(p.headAs<BoundFixStep>(), nullptr);
        EXPECT_TRUE(p.headAs<BoundFixStep>()->atLower);
        EXPECT_EQ(p->colUpper[0], 0.0);
    }
    {
        // Unbounded above in >= rows: the rows are freed; the undo raises the column as far as
        // the neediest row asks.
        Presolved p(Lp{{0, 1, 1}, {0, 0, 0}, {kInf, 1, 1}, {2, 5}, {kInf, kInf}, {{0, 0, 1}, {0, 1, 1}, {1, 0, 1}, {1, 2, 1}}});
        p.chain = p->fixZeroCostColumns(std::move(p.chain));
        ASSERT_NE(p.find<ZeroCostColumnStep>(), nullptr);
        EXPECT_EQ(p->rowLength[0], 0);
        EXPECT_EQ(p->rowLength[1], 0);
        auto reduced = p.reduce();
        auto post = p.replay(*reduced, *resultFor(*reduced, {0, 0, 0}, {0, 0}, {3, 3, 3}, {1, 1}));
        EXPECT_EQ(post->colSolution[0], 5.0);
        EXPECT_EQ(post->rowActivity[1], 5.0);
        EXPECT_EQ(post->rowLower[0], 2.0);
        EXPECT_EQ(post->statusOfColumn(0), 1);
    }
    // Blocked: an equality row, a row with both sides, or opposite directions.
    const Lp blocked[] = {
        {{0, 1}, {0, 0}, {5, 1}, {1}, {1}, {{0, 0, 1}, {0, 1, 1}}},
        {{0, 1}, {0, 0}, {5, 1}, {0}, {3}, {{0, 0, 1}, {0, 1, 1}}},
        {{0, 1}, {0, 0}, {5, 1}, {-kInf, 1}, {3, kInf}, {{0, 0, 1}, {1, 0, 1}, {0, 1, 1}}},
    };
    for (const Lp& lp : blocked) {
        Presolved p(lp);
        p.chain = p->fixZeroCostColumns(std::move(p.chain));
        EXPECT_EQ(p.chain, nullptr);
    }
}

// Column 0 plain (bounds [0, upper]), column 1 the leading member of a quadratic cone with
// columns 2 and 3; rows: 0 holds columns 0 and 1 (>= 1), 1 holds columns 2 and 3.
std::unique_ptr<ProblemData> conicZeroCost(double upper) {
    std::vector<double> cost{0, 0, 1, 1}, lower{0, 0, -kInf, -kInf}, up{upper, kInf, kInf, kInf}, rl{1, 3}, ru{kInf, 3};
    std::vector<int32_t> starts{0, 1, 2, 3, 4}, rows{0, 0, 1, 1};
    std::vector<double> values{1, 1, 1, 1};
    std::vector<ColumnCone> cones(4);
    for (int j = 1; j < 4; ++j) cones[size_t(j)] = ColumnCone{ConeKind::Quadratic, 0, j - 1, 3};
    return std::make_unique<ConicProblemData>(4, 2, cost.data(), up.data(), lower.data(), ru.data(), rl.data(), 4,
                                              values.data(), starts.data(), rows.data(), 0.0, cones.data());
}

TEST(ZeroCostColumns, ConesAndTheUndoOfADissolvedCone) {
    for (double upper : {3.0, 0.0}) {
        Presolved p(conicZeroCost(upper));
        p->activeCols = {0};
        p->numActiveCols = 1;
        p.chain = p->fixZeroCostColumns(std::move(p.chain));
        EXPECT_EQ(p.chain != nullptr, upper == 0.0);
    }
    // The leading column frees its row; its cone is dissolved and the undo keeps it on the
    // cone of the other members.
    Presolved p(conicZeroCost(3.0));
    p->activeCols = {1};
    p->numActiveCols = 1;
    p.chain = p->fixZeroCostColumns(std::move(p.chain));
    ASSERT_NE(p.find<ZeroCostColumnStep>(), nullptr);
    EXPECT_EQ(p->colCones[1].kind, 0);
    EXPECT_EQ(p->colCones[3].kind, 0);
    auto reduced = p.reduce();
    auto post = p.replay(*reduced, *resultFor(*reduced, {0, 0, 3, 4}, {0, 0}, {3, 3, 1, 1}, {1, 1}));
    EXPECT_DOUBLE_EQ(post->colSolution[1], 5.0);
    EXPECT_DOUBLE_EQ(post->rowActivity[0], 5.0);
}

// ---------------------------------------------------------------------------------------------
// Dominated columns and forced rows

TEST(DominatedColumns, DualBoxesFixColumnsAndHoldRows) {
    {
        // A singleton with cost 3 caps the row dual at 3: the column of cost 4 goes to 0.
        Presolved p(Lp{{4, 3}, {0, 0}, {10, kInf}, {1}, {kInf}, {{0, 0, 1}, {0, 1, 1}}});
        p.chain = p->fixDominatedColumns(std::move(p.chain));
        ASSERT_NE(p.find<BoundFixStep>(), nullptr);
        EXPECT_EQ(p->colUpper[0], 0.0);
        EXPECT_EQ(p->colUpper[1], kInf);
    }
    for (double lower : {0.0, -kInf}) {
        // Box [0, 0.5] from a singleton of cost 0.5; the column of cost 1 has d >= 0.5.
        Presolved p(Lp{{1, 0.5}, {lower, 0}, {10, kInf}, {1}, {kInf}, {{0, 0, 1}, {0, 1, 1}}});
        p.chain = p->fixDominatedColumns(std::move(p.chain));
        if (lower == 0.0) {
            EXPECT_EQ(p->presolveStatus, 0);
            EXPECT_EQ(p->colUpper[0], 0.0);
        } else {
            EXPECT_EQ(p->presolveStatus, 2);
        }
    }
    {
        // A <= row whose dual box lies below 0 is held at its upper side.
        Presolved p(Lp{{-1, -1}, {0, 0}, {10, kInf}, {-kInf}, {4}, {{0, 0, 1}, {0, 1, 1}}});
        p.chain = p->fixDominatedColumns(std::move(p.chain));
        auto* step = p.headAs<ForcedRowStep>();
        ASSERT_NE(step, nullptr);
        EXPECT_EQ(p->rowLower[0], 4.0);
        auto reduced = p.reduce();
        auto post = p.replay(*reduced, *resultFor(*reduced, {0, 4}, {-1}, {3, 1}, {3}));
        EXPECT_EQ(post->rowLower[0], -kInf);
        EXPECT_EQ(post->statusOfRow(0), 2);
    }
}

// Cone members take no part in eliminations or dual fixing.
TEST(ConeMembers, AreNeverEliminated) {
    // Column 0 is a cone member (leading, with column 2); row 0: 3 x0 + 2 x1 = 4.
    std::vector<double> lower{0, 0, 0}, upper{10, 1, 10}, rl{4, -kInf}, ru{4, 20};
    std::vector<int32_t> starts{0, 2, 4, 5}, rows{0, 1, 0, 1, 1};
    std::vector<double> values{3, 1, 2, 1, 1};
    std::vector<ColumnCone> cones(3);
    cones[0] = ColumnCone{ConeKind::Quadratic, 0, 0, 3};
    cones[2] = ColumnCone{ConeKind::Quadratic, 0, 1, 3};
    auto conic = [&](double cost2) {
        std::vector<double> cost{1, 1, cost2};
        return std::make_unique<ConicProblemData>(3, 2, cost.data(), upper.data(), lower.data(), ru.data(), rl.data(), 5,
                                                  values.data(), starts.data(), rows.data(), 0.0, cones.data());
    };
    Presolved p(conic(0));
    p.chain = p->substituteDoubletonEquations(std::move(p.chain));
    auto* step = p.find<DoubletonStep>();
    ASSERT_NE(step, nullptr);
    EXPECT_EQ(step->records[0].keptColumn, 0);
    // The cone member with a single entry and no cost stays.
    Presolved q(conic(0));
    bool freed = false;
    q.chain = q->removeColumnSingletons(std::move(q.chain), freed);
    EXPECT_EQ(q->colLength[2], 1);
    // Dominance does not fix the cone member (its reduced cost has no sign of its own).
    Presolved r(conic(1));
    r.chain = r->fixDominatedColumns(std::move(r.chain));
    EXPECT_EQ(r->colUpper[2], 10.0);
}

}  // namespace
