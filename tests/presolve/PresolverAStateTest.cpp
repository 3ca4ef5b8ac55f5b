// The presolver-A state: building it, its linked storage and room, the shared elimination
// primitives with their undo, statuses from values, and the guards against bad input.
#include <gtest/gtest.h>

#include <cmath>

#include "PresolverATestSupport.h"
#include "core/Exceptions.h"

using namespace Tarvo;
using namespace presolvetest;

namespace {

// Both storages hold the same entries.
void expectStoragesAgree(const LpPresolver& s) {
    int32_t byColumns = 0, byRows = 0;
    for (int32_t j = 0; j < s.numCols; ++j) {
        byColumns += s.colLength[size_t(j)];
        for (int32_t e = s.colStart[size_t(j)]; e < s.colStart[size_t(j)] + s.colLength[size_t(j)]; ++e) {
            const int32_t r = s.colRow[size_t(e)];
            const int32_t p = s.findInRow(r, j);
            ASSERT_GE(p, 0) << "column " << j << " row " << r;
            EXPECT_EQ(s.rowValue[size_t(p)], s.colValue[size_t(e)]);
        }
    }
    for (int32_t i = 0; i < s.numRows; ++i) byRows += s.rowLength[size_t(i)];
    EXPECT_EQ(byColumns, byRows);
}

TEST(PresolverAState, BuildDropsTinyEntriesMergesDuplicatesAndSeedsTheWeights) {
    Lp lp{{1, 1, 1}, {0, 0, 0}, {1, 1, 1}, {-kInf}, {4}, {{0, 0, 1e-14}, {0, 1, 1.0}, {0, 2, 2.0}}};
    Presolved p(lp);
    EXPECT_EQ(p->numNonzeros, 2);
    EXPECT_EQ(p->colLength[0], 0);
    EXPECT_EQ(p->rowLength[0], 2);
    expectStoragesAgree(*p);
    EXPECT_EQ(p->capacity, int32_t(3 * 2.5 + 3));
    EXPECT_EQ(p->randomWeights[0], 1335380034.0 / 2147483647.0);
    EXPECT_DOUBLE_EQ(p->randomWeights[0], 0.621834785967057);
    EXPECT_DOUBLE_EQ(p->randomWeights[1], 0.17724774832709123);
    // Empty column 0 is not in the column list; the sentinel points at the last column.
    EXPECT_EQ(p->colLink[0].prev, NO_LINK);
    EXPECT_EQ(p->colLink[3].prev, 2);
    EXPECT_EQ(p->colStart[3], p->capacity - 1);

    // Two entries of one position are summed (and dropped when they cancel).
    std::vector<double> cost{1, 1}, lower{0, 0}, upper{1, 1}, rowLower{0, 0}, rowUpper{1, 1};
    std::vector<int32_t> starts{0, 3, 5}, rows{0, 0, 1, 1, 1};
    std::vector<double> values{1.0, 2.0, 1.0, 0.5, -0.5};
    ProblemData dup(2, 2, cost.data(), upper.data(), lower.data(), rowUpper.data(), rowLower.data(), 5, values.data(),
                    starts.data(), rows.data(), 0.0);
    Presolved q(dup.clone());
    EXPECT_EQ(q->colLength[0], 2);
    EXPECT_EQ(q->colValue[size_t(q->findInColumn(0, 0))], 3.0);
    EXPECT_EQ(q->colLength[1], 0);
    EXPECT_EQ(q->numNonzeros, 2);
    expectStoragesAgree(*q);
}

TEST(PresolverAState, StorageCapacityIsComputedInSixtyFourBits) {
    Lp lp{{1}, {0}, {1}, {0}, {1}, {{0, 0, 1.0}}};
    ParameterTable params;
    auto problem = lp.build();
    EXPECT_THROW(buildLpPresolver(*problem, nullptr, params, 3e9), NoMemoryException);
    try {
        buildLpPresolver(*problem, nullptr, params, 1e12);
        FAIL();
    } catch (const NoMemoryException& e) {
        EXPECT_EQ(e.code(), -2);
        EXPECT_STREQ(e.what(), "No memory.");
    }
}

TEST(PresolverAState, ExpandMajorVectorMovesCompactsAndReportsNoRoom) {
    // Three columns of two entries; capacity 2.5 * 6 + 3 = 18, end marker 17.
    Lp lp{{0, 0, 0}, {0, 0, 0}, {1, 1, 1}, {0, 0}, {1, 1},
          {{0, 0, 1}, {1, 0, 1}, {0, 1, 2}, {1, 1, 2}, {0, 2, 3}, {1, 2, 3}}};
    Presolved p(lp);
    LpPresolver& s = *p;
    // The first column has no room behind it: it moves behind the last one.
    EXPECT_FALSE(expandMajorVector(s.columnStorage(), 0));
    EXPECT_EQ(s.colStart[0], 6);
    EXPECT_EQ(s.colLink[3].prev, 0);
    EXPECT_EQ(s.colLink[0].next, 3);
    // Column 1 moves too; the gap it leaves is reclaimed only by a compaction.
    EXPECT_FALSE(expandMajorVector(s.columnStorage(), 1));
    EXPECT_EQ(s.colStart[1], 8);
    // Column 1 is the last vector: when it reaches the end marker (17) it compacts first.
    for (int k = 0; k < 7; ++k) s.appendToColumn(1, 0, 1.0);
    EXPECT_EQ(s.colStart[2], 0);
    EXPECT_EQ(s.colStart[0], 2);
    EXPECT_EQ(s.colStart[1], 4);
    EXPECT_EQ(s.colLength[1], 9);
    // Once no room is left the caller gets NoMemoryException.
    try {
        for (int k = 0; k < 10; ++k) s.appendToColumn(1, 0, 1.0);
        FAIL() << "no exception";
    } catch (const NoMemoryException& e) {
        EXPECT_EQ(e.code(), -2);
    }
    EXPECT_EQ(s.colLength[1], 12);
}

TEST(PresolverAState, CompactMarkedEntriesKeepsOrderAndClearsMarks) {
    std::vector<int32_t> starts{0}, lengths{5}, minor{4, 1, 3, 1, 0};
    std::vector<double> values{40, 10, 30, 11, 0.5};
    std::vector<uint8_t> marks{1, 1, 0, 0, 0};
    compactMarkedEntries(0, marks.data(), starts.data(), lengths.data(), minor.data(), values.data());
    EXPECT_EQ(lengths[0], 3);
    EXPECT_EQ((std::vector<int32_t>(minor.begin(), minor.begin() + 3)), (std::vector<int32_t>{4, 3, 1}));
    EXPECT_EQ((std::vector<double>(values.begin(), values.begin() + 3)), (std::vector<double>{40, 30, 11}));
    // The mark of column 1 was cleared at its first entry: the second one stays.
    EXPECT_EQ(marks, (std::vector<uint8_t>{0, 0, 0, 0, 0}));
}

// x in [1, 4] fixed at its lower bound in the row x + y <= 5.
Lp fixAtBoundModel() { return Lp{{2, -1}, {1, 0}, {4, 10}, {-kInf}, {5}, {{0, 0, 1}, {0, 1, 1}}}; }

TEST(PresolverAState, FixColumnsAtBoundRoundTrip) {
    Presolved p(fixAtBoundModel());
    int32_t list[] = {0};
    p.chain = p->fixColumnsAtBound(list, 1, true, std::move(p.chain));
    ASSERT_NE(p.headAs<BoundFixStep>(), nullptr);
    EXPECT_EQ(p->rowUpper[0], 4.0);
    EXPECT_EQ(p->colLength[0], 0);
    auto reduced = p.reduce();
    EXPECT_EQ(reduced->upper()[2], 4.0);
    // y = 4 at the row's bound with dual -1.
    auto result = resultFor(*reduced, {1.0, 4.0}, {-1.0}, {BasisStatus::Fixed, BasisStatus::Basic}, {BasisStatus::AtUpper});
    auto post = p.replay(*reduced, *result);
    EXPECT_EQ(post->colSolution[0], 1.0);
    EXPECT_EQ(post->rowActivity[0], 5.0);
    EXPECT_EQ(post->reducedCost[0], 2.0 + 1.0);
    EXPECT_EQ(post->colUpper[0], 4.0);
    EXPECT_EQ(post->statusOfColumn(0), 3);
    EXPECT_EQ(post->rowUpper[0], 5.0);
    EXPECT_EQ(post->colLength[0], 1);
    EXPECT_EQ(p.chain, nullptr);
}

TEST(PresolverAState, EliminationLeavesInfiniteSidesAndSkipsRemovedOrQuadraticColumns) {
    Lp lp{{1, 1}, {3, 0}, {3, 1}, {-kInf}, {kInf}, {{0, 0, 2}, {0, 1, 1}}};
    Presolved p(lp);
    p->anyRemoved = true;
    p->colFlags[0] |= LineFlag::Removed;
    int32_t list[] = {0};
    int32_t count = 1;
    EXPECT_EQ(p->eliminateFixedColumns(list, count, p.chain), nullptr);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(p->colLength[0], 1);
    p->colFlags[0] = 0;
    count = 1;
    p.chain = p->eliminateFixedColumns(list, count, p.chain);
    ASSERT_NE(p.chain, nullptr);
    EXPECT_EQ(p->rowLower[0], -kInf);
    EXPECT_EQ(p->rowUpper[0], kInf);
    EXPECT_EQ(p->rowLength[0], 1);
}

TEST(PresolverAState, RemoveRowsWithARowListedTwiceUndoesToTheOriginalRow) {
    Lp lp{{1, 1}, {0, 0}, {1, 1}, {1, -kInf}, {3, 2}, {{0, 0, 1}, {0, 1, 2}, {1, 0, 1}}};
    Presolved p(lp);
    const int32_t rows[] = {0, 0};
    p.chain = p->removeRows(rows, 2, std::move(p.chain));
    auto* step = p.headAs<RemovedRowsStep>();
    ASSERT_NE(step, nullptr);
    ASSERT_EQ(step->records.size(), 2u);
    EXPECT_TRUE(step->records[1].columns.empty());
    EXPECT_EQ(step->records[1].rowLower, 0.0);
    EXPECT_EQ(p->colLength[1], 0);
    EXPECT_EQ(p->colLength[0], 1);
    auto reduced = p.reduce();
    auto post = p.replay(*reduced, *resultFor(*reduced, {1.0, 0.5}, {0.0, 0.0}));
    EXPECT_EQ(post->rowLower[0], 1.0);
    EXPECT_EQ(post->rowUpper[0], 3.0);
    EXPECT_EQ(post->rowActivity[0], 1.0 + 2 * 0.5);
    EXPECT_EQ(post->colLength[0], 2);
    EXPECT_EQ(post->colLength[1], 1);
}

TEST(PresolverAState, StatusFromValue) {
    struct Case {
        double l, u, v, d;
        uint8_t expected;
    };
    const Case cases[] = {
        {-kInf, kInf, 3.0, 0.0, 0},  // free
        {2.0, 2.0, 2.0, 1.0, 3},     // at both bounds, d >= 0
        {2.0, 2.0, 2.0, 0.0, 3},     //
        {2.0, 2.0, 2.0, -1.0, 2},    // at both bounds, d < 0
        {1.0, 5.0, 1.0, -1.0, 3},    // at lower
        {1.0, 5.0, 5.0, 1.0, 2},     // at upper
        {1.0, 5.0, 3.0, 0.0, 4},     // between
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.v);
        EXPECT_EQ(basisStatusFromValue(c.l, c.u, c.v, c.d, 1e-6), c.expected);
    }
    // The writes keep the bits above the low three.
    Presolved p(fixAtBoundModel());
    p->basisStatus.assign(3, 0xF8);
    p->colSolution = {1.0, 0.0};
    p->reducedCost = {0.0, 0.0};
    p->setColumnStatusFromValue(0);
    EXPECT_EQ(p->basisStatus[0], 0xF8 | 3);
}

TEST(PresolverAState, AFillFreeStateHoldsOnlyItsEntriesAndAPassThatAddsOneRunsAgainWithRoom) {
    // Three columns, four entries. Built fill-free the storage has the entries and the end
    // slot, and one column work slot per column; a pass that appends to a column finds no
    // room, and the attempt is run again on a state with the ordinary room.
    Lp lp{{1, 1, 1}, {0, 0, 0}, {1, 1, 1}, {1, -kInf}, {1, 3}, {{0, 0, 1}, {0, 1, 1}, {1, 1, 2}, {1, 2, 1}}};
    auto problem = lp.build();
    ParameterTable params;
    PresolveAttemptA attempt;
    attempt.fillFree = true;
    attempt.restart = false;
    std::vector<int32_t> capacities;
    const PresolveRunA run = runPresolveAttemptsA(*problem, nullptr, params, 31, attempt, [&](LpPresolver& s) {
        capacities.push_back(s.capacity);
        if (capacities.size() == 1) {
            EXPECT_EQ(s.colRow.size(), 5u);
            EXPECT_EQ(s.colValue.size(), 5u);
            EXPECT_EQ(s.rowCol.size(), 5u);
            EXPECT_EQ(s.rowValue.size(), 5u);
            EXPECT_EQ(s.colWorkInt.size(), 3u);
            EXPECT_EQ(s.colStart[3], 4);
            EXPECT_EQ(s.rowStart[2], 4);
            expectStoragesAgree(s);
        }
        s.appendToColumn(0, 1, 5.0);
        return StepPtr();
    });
    ASSERT_NE(run.state, nullptr);
    EXPECT_EQ(run.attempts, 2);
    EXPECT_FALSE(run.gaveUp);
    EXPECT_EQ(capacities, (std::vector<int32_t>{5, int32_t(4 * 2.5 + 3)}));
    EXPECT_EQ(run.state->colLength[0], 2);
    EXPECT_EQ(run.state->colWorkInt.size(), 9u);
}

TEST(PresolverAState, BadInputIsRefusedWithoutWritingOutOfBounds) {
    const double values[] = {1, 2, 3};
    const int32_t rows[] = {4, 5, 6};
    EXPECT_THROW(copyColumnWithout(values, rows, 3, 0, 9), ErrorException);
    EXPECT_EQ(copyColumnWithout(values, rows, 3, 0, 5).rows, (std::vector<int32_t>{4, 6}));

    // A row of two entries without f.
    std::vector<int32_t> starts{0, 2}, lengths{2, 2}, minor{0, 1, 1, 2};
    std::vector<double> vals{1, 1, 1, 1}, lower{0, 0}, upper{1, 1};
    int32_t position = -1;
    EXPECT_THROW(addDoubletonRowMultiple(starts.data(), lower.data(), nullptr, upper.data(), vals.data(), minor.data(),
                                         lengths.data(), 1.0, 0.0, 0, 1, 0, position),
                 ErrorException);

    // A row index outside the model.
    std::vector<double> cost{1}, cl{0}, cu{1}, rl{0}, ru{1};
    std::vector<int32_t> cs{0, 1}, ri{7};
    std::vector<double> v{1.0};
    ProblemData bad(1, 1, cost.data(), cu.data(), cl.data(), ru.data(), rl.data(), 1, v.data(), cs.data(), ri.data(), 0.0);
    ParameterTable params;
    EXPECT_THROW(buildLpPresolver(bad, nullptr, params, 2.5), ErrorException);

    // The postsolve storage grows when its free slots run out.
    Presolved p(fixAtBoundModel());
    auto reduced = p.reduce();
    auto post = p.replay(*reduced, *resultFor(*reduced, {1.0, 4.0}, {0.0}));
    post->freeHead = NO_LINK;
    const size_t before = post->colRow.size();
    for (int k = 0; k < 3; ++k) post->pushColumnEntry(1, 0, 1.0);
    EXPECT_GT(post->colRow.size(), before);
    EXPECT_EQ(post->colLength[1], 4);
}

}  // namespace
