// Presolver-A substitutions: doubleton and tripleton equations, row combinations, and
// implied-free columns (single-entry, longer pairs, the reserved form).
#include <gtest/gtest.h>

#include <cmath>

#include "PresolverATestSupport.h"
#include "core/Exceptions.h"

using namespace Tarvo;
using namespace presolvetest;

namespace {

// ---------------------------------------------------------------------------------------------
// Doubleton equations

TEST(DoubletonEquations, EliminatesTheLargerCoefficientAndMovesItsBounds) {
    // x + 2y = 4 with x in [0, 10], y in [0, 1]; both also in x + y <= 100.
    Presolved p(Lp{{1, 3}, {0, 0}, {10, 1}, {4, -kInf}, {4, 100}, {{0, 0, 1}, {0, 1, 2}, {1, 0, 1}, {1, 1, 1}}});
    p.chain = p->substituteDoubletonEquations(std::move(p.chain));
    auto* step = p.find<DoubletonStep>();
    ASSERT_NE(step, nullptr);
    EXPECT_EQ(step->records[0].eliminatedColumn, 1);
    EXPECT_EQ(p->colLower[0], 2.0);
    EXPECT_EQ(p->colUpper[0], 4.0);
    EXPECT_DOUBLE_EQ(p->cost[0], 1 - 3.0 / 2);
    EXPECT_DOUBLE_EQ(p->objectiveShift, 2 * 3.0);
    // Row 1 became x + (2 - x/2) <= 100, i.e. 0.5 x <= 98.
    EXPECT_EQ(p->rowLength[1], 1);
    EXPECT_DOUBLE_EQ(p->rowValue[size_t(p->rowStart[1])], 0.5);
    EXPECT_DOUBLE_EQ(p->rowUpper[1], 98.0);
    EXPECT_EQ(p->colLength[1], 0);
    p.solveAndCheck();

    // On equal magnitudes the second column of the row goes.
    Presolved q(Lp{{1, 1}, {0, 0}, {10, 10}, {4, -kInf}, {4, 100}, {{0, 0, 1}, {0, 1, 1}, {1, 0, 1}, {1, 1, 1}}});
    q.chain = q->substituteDoubletonEquations(std::move(q.chain));
    EXPECT_EQ(q.find<DoubletonStep>()->records[0].eliminatedColumn, 1);
}

TEST(DoubletonEquations, KeepsTheQuadraticColumn) {
    std::vector<double> cost{1, 3}, lower{0, 0}, upper{10, 1}, rl{4, -kInf}, ru{4, 100};
    std::vector<int32_t> starts{0, 2, 4}, rows{0, 1, 0, 1};
    // 2x + y = 4: without the quadratic rule x (the larger coefficient) would go.
    std::vector<double> values{2, 1, 1, 1};
    std::vector<int32_t> qStarts{0, 1, 1}, qRows{0};
    std::vector<double> qValues{2.0};
    auto qp = std::make_unique<QpProblemData>(2, 2, cost.data(), upper.data(), lower.data(), ru.data(), rl.data(), 4,
                                              values.data(), starts.data(), rows.data(), 0.0, 1, qValues.data(),
                                              qStarts.data(), qRows.data());
    Presolved p(std::move(qp));
    p.chain = p->substituteDoubletonEquations(std::move(p.chain));
    auto* step = p.find<DoubletonStep>();
    ASSERT_NE(step, nullptr);
    EXPECT_EQ(step->records[0].keptColumn, 0);
    EXPECT_EQ(step->records[0].keptQuadRows, (std::vector<int32_t>{0}));
}

TEST(DoubletonEquations, RowsLeftAlone) {
    const Lp cases[] = {
        // Both columns singletons.
        {{1, 1}, {0, 0}, {10, 10}, {4}, {4}, {{0, 0, 1}, {0, 1, 2}}},
        // A fixed column.
        {{1, 1}, {0, 3}, {10, 3}, {4, -kInf}, {4, 9}, {{0, 0, 1}, {0, 1, 2}, {1, 0, 1}, {1, 1, 1}}},
        // A coefficient below 1e-10.
        {{1, 1}, {0, 0}, {10, 10}, {4, -kInf}, {4, 9}, {{0, 0, 1}, {0, 1, 5e-11}, {1, 0, 1}, {1, 1, 1}}},
        // The column to eliminate sits in a singleton row.
        {{1, 1}, {0, 0}, {10, 10}, {4, -kInf}, {4, 9}, {{0, 0, 1}, {0, 1, 2}, {1, 1, 1}, {1, 0, 0}}},
    };
    for (const Lp& lp : cases) {
        Presolved p(lp);
        p.chain = p->substituteDoubletonEquations(std::move(p.chain));
        EXPECT_EQ(p.find<DoubletonStep>(), nullptr);
    }
}

TEST(DoubletonEquations, UndoRebuildsBothColumns) {
    // The eliminated column is the shorter one (saved) in one model and the longer one in the
    // other; the undo must give back both columns exactly.
    const Lp models[] = {
        {{1, -1, 2}, {0, 0, 0}, {10, 5, 3}, {4, -kInf, 1}, {4, 12, kInf},
         {{0, 0, 1}, {0, 1, 2}, {1, 0, 1}, {1, 2, 1}, {2, 0, 1}, {2, 2, 1}, {1, 1, 3}}},
        {{1, -1, 2}, {0, 0, 0}, {10, 5, 3}, {4, -kInf, 1}, {4, 12, kInf},
         {{0, 0, 3}, {0, 1, 2}, {1, 0, 1}, {1, 2, 1}, {1, 1, 3}, {2, 0, 1}, {2, 2, 1}}},
    };
    for (const Lp& lp : models) {
        Presolved p(lp);
        p.chain = p->substituteDoubletonEquations(std::move(p.chain));
        ASSERT_NE(p.find<DoubletonStep>(), nullptr);
        p.solveAndCheck();
    }
}

// ---------------------------------------------------------------------------------------------
// Tripleton equations

// x - y - z = 0 with the given bounds of x and upper bounds of y and z; y and z also in
// y + z <= 10, x also in x + w >= 1 and x - w <= 6.
Lp tripleton(double xLower, double xUpper, double yzUpper) {
    return Lp{{1, 2, 3, 1}, {xLower, 0, 0, 0}, {xUpper, yzUpper, yzUpper, 4}, {0, -kInf, 1, -kInf}, {0, 10, kInf, 6},
              {{0, 0, 1}, {0, 1, -1}, {0, 2, -1}, {1, 1, 1}, {1, 2, 1}, {2, 0, 1}, {2, 3, 1}, {3, 0, 1}, {3, 3, -1}}};
}

TEST(TripletonEquations, ImpliedFreeOddColumnIsSubstituted) {
    Presolved p(tripleton(-kInf, kInf, kInf));
    p.chain = p->substituteTripletonEquations(std::move(p.chain));
    auto* step = p.find<TripletonStep>();
    ASSERT_NE(step, nullptr);
    EXPECT_EQ(step->records[0].eliminatedColumn, 0);
    EXPECT_EQ(p->colLength[0], 0);
    EXPECT_EQ(p->rowLength[0], 0);
    // x's rows now hold y and z.
    EXPECT_EQ(p->rowLength[2], 3);
    p.solveAndCheck();

    // x in [0, 1] with y and z unbounded above: not implied free.
    Presolved q(tripleton(0, 1, kInf));
    q.chain = q->substituteTripletonEquations(std::move(q.chain));
    EXPECT_EQ(q.chain, nullptr);
    // Same signs everywhere, or a fixed column: left alone.
    Lp same = tripleton(-kInf, kInf, kInf);
    same.entries[0].value = -1;
    Presolved r(same);
    r.chain = r->substituteTripletonEquations(std::move(r.chain));
    EXPECT_EQ(r.chain, nullptr);
    Lp fixedColumn = tripleton(-kInf, kInf, kInf);
    fixedColumn.colUpper[1] = 0;
    Presolved f(fixedColumn);
    f.chain = f->substituteTripletonEquations(std::move(f.chain));
    EXPECT_EQ(f.chain, nullptr);
}

TEST(TripletonEquations, ConeMembersAreNotSubstituted) {
    // x (the odd column) belongs to a cone of kind 1, 2 or 3: the row stays.
    for (int32_t kind : {1, 2, 3}) {
        std::vector<ColumnCone> cones(4);
        cones[0] = ColumnCone{kind, 0, 1, 3};
        Presolved p(tripleton(-kInf, kInf, kInf).buildConic(cones));
        p.chain = p->substituteTripletonEquations(std::move(p.chain));
        EXPECT_EQ(p.chain, nullptr) << kind;
    }
}

TEST(TripletonEquations, NoRoomForFillInIsTheNoMemoryException) {
    auto problem = tripleton(-kInf, kInf, kInf).build();
    Presolved p(problem->clone());
    p.state = buildLpPresolver(*problem, nullptr, p.params, 0.1);
    p->options = 31;
    p->collectActiveRows();
    p->collectActiveColumns();
    try {
        p.chain = p->substituteTripletonEquations(std::move(p.chain));
        FAIL() << "room was found";
    } catch (const NoMemoryException& e) {
        EXPECT_EQ(e.code(), -2);
    }
    // The schedule catches it and starts again with more room.
    FullScheduleSettings settings;
    PresolveRunA run = runFullScheduleA(*problem, nullptr, p.params, settings);
    EXPECT_EQ(run.state->presolveStatus, 0);
}

// ---------------------------------------------------------------------------------------------
// Row combinations

TEST(RowCombination, AddRowMultipleMergesAndAppends) {
    // Row 0: x + y = 1 (columns 0, 1); row 1: x + y + z <= 3 (columns 0, 1, 2).
    Presolved p(Lp{{0, 0, 0}, {0, 0, 0}, {9, 9, 9}, {1, -kInf}, {1, 3}, {{0, 0, 1}, {0, 1, 1}, {1, 0, 1}, {1, 1, 1}, {1, 2, 1}}});
    int32_t positions[2];
    EXPECT_FALSE(addRowMultiple(p->rowStorage(), p->rowLower.data(), nullptr, p->rowUpper.data(), -1.0, 1e-12, 1, 0,
                                positions));
    EXPECT_EQ(p->rowUpper[1], 2.0);
    EXPECT_EQ(p->rowLower[1], -kInf);
    EXPECT_EQ(p->rowLength[1], 3);
    EXPECT_EQ(positions[0], 0);
    EXPECT_EQ(positions[1], 1);
    const int32_t b = p->rowStart[1];
    EXPECT_EQ(p->rowValue[size_t(b)], 0.0);
    EXPECT_EQ(p->rowValue[size_t(b) + 1], 0.0);
    EXPECT_EQ(p->rowValue[size_t(b) + 2], 1.0);

    // A source column missing in the target is appended; its position is the old length.
    Presolved q(Lp{{0, 0, 0}, {0, 0, 0}, {9, 9, 9}, {2, 0}, {2, 5}, {{0, 0, 1}, {0, 2, 4}, {1, 0, 1}, {1, 1, 1}}});
    EXPECT_FALSE(addRowMultiple(q->rowStorage(), q->rowLower.data(), nullptr, q->rowUpper.data(), 0.5, 1e-12, 1, 0,
                                positions));
    EXPECT_EQ(positions[1], 2);
    EXPECT_EQ(q->rowLength[1], 3);
    EXPECT_EQ(q->rowCol[size_t(q->rowStart[1]) + 2], 2);
    EXPECT_EQ(q->rowValue[size_t(q->rowStart[1]) + 2], 2.0);
    EXPECT_EQ(q->rowLower[1], 1.0);

    // The drop rule: c * t > |v|, so a negative multiple drops nothing.
    for (double c : {1.0, -1.0}) {
        Presolved r(Lp{{0}, {0}, {9}, {0, 0}, {0, 1}, {{0, 0, c}, {1, 0, -1 + 1e-13}}});
        EXPECT_FALSE(addRowMultiple(r->rowStorage(), r->rowLower.data(), nullptr, r->rowUpper.data(), c, 1e-12, 1, 0,
                                    positions));
        const double v = r->rowValue[size_t(r->rowStart[1])];
        if (c > 0) EXPECT_EQ(v, 0.0);
        else EXPECT_NEAR(v, 1e-13, 1e-15);
    }
}

TEST(RowCombination, DoubletonMultipleByOrderOfTheTarget) {
    // Row 0 holds f = 0 and g = 1; the target row 1 holds (f, g) or (g, f).
    for (bool fFirst : {true, false}) {
        std::vector<int32_t> starts{0, 2}, lengths{2, 2}, minor{0, 1, fFirst ? 0 : 1, fFirst ? 1 : 0};
        std::vector<double> values{1, 3, 2, 5}, lower{4, 0}, upper{4, 10};
        if (!fFirst) std::swap(values[2], values[3]);
        int32_t position = -1;
        const bool lost = addDoubletonRowMultiple(starts.data(), lower.data(), nullptr, upper.data(), values.data(),
                                                  minor.data(), lengths.data(), -2.0, 1e-12, 0, 1, 0, position);
        EXPECT_EQ(lost, !fFirst);
        EXPECT_EQ(upper[1], 2.0);
        if (fFirst) {
            // f's slot became (g, -6); the old g entry stays for the caller to merge.
            EXPECT_EQ(lengths[1], 2);
            EXPECT_EQ(minor[2], 1);
            EXPECT_EQ(values[2], -6.0);
            EXPECT_EQ(position, 0);
        } else {
            EXPECT_EQ(lengths[1], 1);
            EXPECT_EQ(minor[2], 1);
            EXPECT_EQ(values[2], 5 - 6.0);
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Implied-free columns

TEST(ImpliedFreeColumns, FreeSingletonLeavesWithItsRow) {
    // Free x1 with cost 2 once in x1 + x2 = 4; x2 also in x2 + x3 <= 9.
    Presolved p(Lp{{2, 1, 1}, {-kInf, 0, 0}, {kInf, 5, 5}, {4, -kInf}, {4, 9}, {{0, 0, 1}, {0, 1, 1}, {1, 1, 1}, {1, 2, 1}}});
    int32_t limit = 3;
    p.chain = p->substituteImpliedFreeColumns(std::move(p.chain), limit, false);
    auto* step = p.headAs<FreeColumnSingletonStep>();
    ASSERT_NE(step, nullptr);
    EXPECT_EQ(p->rowLength[0], 0);
    EXPECT_EQ(p->colLength[0], 0);
    EXPECT_EQ(p->cost[1], 1 - 2.0);
    EXPECT_EQ(p->objectiveShift, 8.0);
    auto reduced = p.reduce();
    auto post = p.replay(*reduced, *resultFor(*reduced, {0, 3, 0}, {0, 0}, {3, 1, 3}, {1, 1}));
    EXPECT_EQ(post->colSolution[0], 1.0);
    EXPECT_EQ(post->rowDual[0], 2.0);
    EXPECT_EQ(post->statusOfRow(0), 3);
    EXPECT_EQ(post->statusOfColumn(0), 1);
    EXPECT_EQ(post->reducedCost[0], 0.0);
    EXPECT_EQ(post->cost[1], 1.0);
}

TEST(ImpliedFreeColumns, CostTowardsAnInfiniteSideIsNotSubstituted) {
    // x1 free with cost -1 in x1 + x2 >= 4: the cost pushes the row towards +infinity.
    Presolved p(Lp{{-1, 1, 1}, {-kInf, 0, 0}, {kInf, 5, 5}, {4, -kInf}, {kInf, 9}, {{0, 0, 1}, {0, 1, 1}, {1, 1, 1}, {1, 2, 1}}});
    int32_t limit = 3;
    p.chain = p->substituteImpliedFreeColumns(std::move(p.chain), limit, false);
    EXPECT_EQ(p.find<FreeColumnSingletonStep>(), nullptr);
    // With cost +1 the lower side is the one it pushes to: substituted.
    Presolved q(Lp{{1, 1, 1}, {-kInf, 0, 0}, {kInf, 5, 5}, {4, -kInf}, {kInf, 9}, {{0, 0, 1}, {0, 1, 1}, {1, 1, 1}, {1, 2, 1}}});
    q.chain = q->substituteImpliedFreeColumns(std::move(q.chain), limit, false);
    EXPECT_NE(q.find<FreeColumnSingletonStep>(), nullptr);
    q.solveAndCheck();
}

TEST(ImpliedFreeColumns, LengthLimitGrowsWhenFewPairsAreFound) {
    // Column 0 (free) lies in two equality rows; column 3 is outside the active list.
    Lp lp{{1, 1, 1, -1}, {-kInf, 0, 0, -kInf}, {kInf, 5, 5, kInf}, {1, 2, -kInf}, {1, 2, 9},
          {{0, 0, 1}, {0, 1, 1}, {1, 0, 1}, {1, 2, 1}, {2, 1, 1}, {2, 2, 1}, {2, 3, 1}}};
    Presolved p(lp);
    p->substitutionThreshold = 8;
    p->activeCols = {1, 2};
    p->numActiveCols = 2;
    int32_t limit = 3;
    p.chain = p->substituteImpliedFreeColumns(std::move(p.chain), limit, false);
    EXPECT_EQ(limit, -4);
    EXPECT_EQ(p.chain, nullptr);
    // The next call reads L = 4 and scans every column: column 3 (single entry, free) goes.
    p.chain = p->substituteImpliedFreeColumns(std::move(p.chain), limit, false);
    ASSERT_NE(p.find<FreeColumnSingletonStep>(), nullptr);
    EXPECT_EQ(p.find<FreeColumnSingletonStep>()->records[0].column, 3);
    EXPECT_EQ(limit, -5);
    // Late rounds of the schedule stop the pass.
    p->roundCount = 16;
    p->options |= PresolveOption::Rounds;
    p.chain = p->substituteImpliedFreeColumns(std::move(p.chain), limit, false);
    EXPECT_EQ(limit, 2);
}

TEST(ImpliedFreeColumns, PivotRowOfTwoEntriesMergesTheRowsEntries) {
    // Pivot row 0: x_j + x_g = 5; row 1: 2 x_j + 3 x_g <= 20 (x_j first); row 2: x_h <= 1.
    Lp lp{{1, 2, 1}, {-kInf, 0, 0}, {kInf, 10, 1}, {5, -kInf, -kInf}, {5, 20, 1},
          {{0, 0, 1}, {0, 1, 1}, {1, 0, 2}, {1, 1, 3}, {2, 2, 1}}};
    Presolved p(lp);
    const int32_t rows[] = {0}, columns[] = {0};
    p.chain = p->substituteImpliedFreeColumnPairs(rows, columns, 1, std::move(p.chain), 3);
    ASSERT_NE(p.find<ImpliedFreeColumnStep>(), nullptr);
    EXPECT_EQ(p->rowLength[1], 1);
    EXPECT_EQ(p->rowCol[size_t(p->rowStart[1])], 1);
    EXPECT_EQ(p->rowValue[size_t(p->rowStart[1])], 1.0);
    EXPECT_EQ(p->rowUpper[1], 10.0);
    EXPECT_EQ(p->colLength[0], 0);
    EXPECT_EQ(p->colLength[1], 1);
    EXPECT_EQ(p->cost[1], 2.0 - 1.0);
    auto reduced = p.reduce();
    auto post = p.replay(*reduced, *resultFor(*reduced, {0, 3, 0}, {0, 0, 0}, {3, 1, 3}, {1, 1, 1}));
    EXPECT_EQ(post->colSolution[0], 2.0);
    EXPECT_EQ(post->rowActivity[1], 2 * 2.0 + 3 * 3.0);
    EXPECT_EQ(post->rowActivity[0], 5.0);
    EXPECT_EQ(post->reducedCost[0], 0.0);
    EXPECT_EQ(post->colLength[0], 2);
    EXPECT_EQ(post->colLength[1], 2);
    EXPECT_EQ(post->rowUpper[1], 20.0);
    EXPECT_EQ(post->cost[1], 2.0);
    // With x_g first in row 1 the entry on x_g is updated in place; the round trip holds.
    Lp swapped = lp;
    Presolved q(swapped);
    q->rowCol[size_t(q->rowStart[1])] = 1;
    q->rowValue[size_t(q->rowStart[1])] = 3;
    q->rowCol[size_t(q->rowStart[1]) + 1] = 0;
    q->rowValue[size_t(q->rowStart[1]) + 1] = 2;
    q.chain = q->substituteImpliedFreeColumnPairs(rows, columns, 1, std::move(q.chain), 3);
    EXPECT_EQ(q->rowLength[1], 1);
    EXPECT_EQ(q->rowValue[size_t(q->rowStart[1])], 1.0);
    q.solveAndCheck();
}

TEST(ImpliedFreeColumns, ReservedFormToleratesTinyGapsAndReservesRows) {
    // Column 0 in [0, 10]: row 0 (x0 - x1 = 0) with x1 in [-1e-14, 3] implies x0 >= -1e-14.
    Lp lp{{1, 1, 1}, {0, -1e-14, 0}, {10, 3, 1}, {0, -kInf}, {0, 20}, {{0, 0, 1}, {0, 1, -1}, {1, 0, 1}, {1, 2, 1}}};
    for (bool reserved : {false, true}) {
        Presolved p(lp);
        int32_t limit = 3;
        p.chain = reserved ? p->substituteImpliedFreeColumnsReserved(std::move(p.chain), limit)
                           : p->substituteImpliedFreeColumns(std::move(p.chain), limit, false);
        auto* step = p.find<ImpliedFreeColumnStep>();
        if (!reserved) {
            EXPECT_EQ(step, nullptr);
            continue;
        }
        ASSERT_NE(step, nullptr);
        EXPECT_EQ(step->records[0].column, 0);
        p.solveAndCheck();
    }
    // Two free columns whose shortest equality row is the same: the first takes it.
    Lp shared{{1, 1, 1, 1, 1}, {-kInf, -kInf, 0, 0, 0}, {kInf, kInf, 5, 5, 5}, {1, 2, 3}, {1, 2, 3},
              {{0, 0, 1}, {0, 1, 1}, {1, 0, 1}, {1, 2, 1}, {1, 3, 1}, {2, 1, 1}, {2, 2, 1}, {2, 4, 1}}};
    Presolved p(shared);
    int32_t limit = 3;
    p.chain = p->substituteImpliedFreeColumnsReserved(std::move(p.chain), limit);
    auto* step = p.find<ImpliedFreeColumnStep>();
    ASSERT_NE(step, nullptr);
    ASSERT_EQ(step->records.size(), 1u);
    EXPECT_EQ(step->records[0].column, 0);
    EXPECT_EQ(step->records[0].pivotRow, 0);
    p.solveAndCheck();
}

TEST(ImpliedFreeColumns, ConeMembersAreNotSubstituted) {
    // The free single-entry column of the first test, now a member of a cone.
    const Lp lp{{2, 1, 1}, {-kInf, 0, 0}, {kInf, 5, 5}, {4, -kInf}, {4, 9}, {{0, 0, 1}, {0, 1, 1}, {1, 1, 1}, {1, 2, 1}}};
    for (bool reserved : {false, true}) {
        std::vector<ColumnCone> cones(3);
        cones[0] = ColumnCone{ConeKind::SymMatEntry, 0, 0, 0};
        Presolved p(lp.buildConic(cones));
        int32_t limit = -3;
        p.chain = reserved ? p->substituteImpliedFreeColumnsReserved(std::move(p.chain), limit)
                           : p->substituteImpliedFreeColumns(std::move(p.chain), limit, false);
        EXPECT_EQ(p.chain, nullptr) << reserved;
    }
}

TEST(ImpliedFreeColumns, RatioScreensRefusePoorPivots) {
    // Pivot 1e-5 against 1 elsewhere in the column; an equality with right-hand side 1e7.
    const Lp poor[] = {
        {{1, 1, 1}, {-kInf, 0, 0}, {kInf, 5, 5}, {1, -kInf}, {1, 9}, {{0, 0, 1e-5}, {0, 1, 1}, {1, 0, 1}, {1, 2, 1}}},
        {{1, 1, 1}, {0, 0, 0}, {kInf, kInf, 5}, {1e7, -kInf}, {1e7, 9e7}, {{0, 0, 1}, {0, 1, 1}, {1, 0, 1}, {1, 2, 1}}},
    };
    for (const Lp& lp : poor) {
        for (bool reserved : {false, true}) {
            Presolved p(lp);
            const int32_t rows[] = {0}, columns[] = {0};
            p.chain = reserved ? p->substituteReservedColumnPairs(rows, columns, 1, std::move(p.chain), 3)
                               : p->substituteImpliedFreeColumnPairs(rows, columns, 1, std::move(p.chain), 3);
            // The ratio screen holds in both forms; the right-hand side screen only in the first.
            const bool smallPivot = lp.entries[0].value == 1e-5;
            EXPECT_EQ(p.chain == nullptr, smallPivot || !reserved);
        }
    }
}

}  // namespace
