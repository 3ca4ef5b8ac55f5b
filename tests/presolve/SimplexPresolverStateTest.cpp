// Building the presolver state from problem data: both matrix copies, links, weights,
// activity bounds and implied-bound tests, and the refusal of data it cannot work on.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <limits>
#include <utility>
#include <vector>

#include "SimplexPresolverFixtures.h"
#include "core/Exceptions.h"

using namespace Tarvo;
using namespace presolvebtest;

namespace {

// Every entry of the column-wise copy is in the row-wise copy with the same value, and
// the counts agree.
void expectCopiesAgree(const SimplexPresolver& s) {
    int64_t byColumns = 0, byRows = 0;
    for (int32_t j = 0; j < s.numCols; ++j) {
        byColumns += s.colLength[size_t(j)];
        for (int32_t p = s.colStart[size_t(j)]; p < s.colStart[size_t(j)] + s.colLength[size_t(j)]; ++p) {
            const int32_t i = s.colRowIndex[size_t(p)];
            int found = 0;
            for (int32_t q = s.rowStart[size_t(i)]; q < s.rowStart[size_t(i)] + s.rowLength[size_t(i)]; ++q)
                if (s.rowColIndex[size_t(q)] == j) {
                    ++found;
                    EXPECT_EQ(s.rowValue[size_t(q)], s.colValue[size_t(p)]);
                }
            EXPECT_EQ(found, 1) << "row " << i << " column " << j;
        }
    }
    for (int32_t i = 0; i < s.numRows; ++i) byRows += s.rowLength[size_t(i)];
    EXPECT_EQ(byColumns, byRows);
    EXPECT_EQ(byColumns, s.numNonzeros);
}

TEST(SimplexPresolverState, CopiesLeaveOutTinyEntriesAndSumRepeatedOnes) {
    // Column 0 holds a tiny entry and row 1 twice (2 + 3); column 2 only a tiny entry.
    fixtures::LinearParts p;
    p.n = 3;
    p.m = 2;
    p.objective = {1, 2, 3};
    p.columnLower = {0, 0, 0};
    p.columnUpper = {1, 1, 1};
    p.rowLower = {-kInf, 1};
    p.rowUpper = {4, kInf};
    p.starts = {0, 3, 4, 5};
    p.rows = {0, 1, 1, 0, 1};
    p.values = {1e-14, 2, 3, -1, 1e-13};
    auto problem = p.linear();
    ParameterTable params;
    auto s = buildSimplexPresolver(*problem, params, 2.5);
    EXPECT_EQ(s->numNonzeros, 2);
    EXPECT_EQ(s->colLength[0], 1);
    EXPECT_EQ(s->colValue[size_t(s->colStart[0])], 5.0);
    EXPECT_EQ(s->colLength[2], 0);
    expectCopiesAgree(*s);
    // The empty column is outside the chain; infinite sides are stored as DBL_MAX.
    EXPECT_EQ(s->colLink[2].prev, NO_LINK);
    EXPECT_EQ(s->colLink[2].next, NO_LINK);
    EXPECT_EQ(s->colLink[3].prev, 1);
    EXPECT_EQ(s->rowLower[0], -DBL_MAX);
    EXPECT_FALSE(s->rowHasFiniteLower(0));
    EXPECT_TRUE(s->rowHasFiniteUpper(0));
    EXPECT_EQ(s->nnzCapacity, int32_t(5 * 2.5 + 3));
    EXPECT_EQ(s->colStart[3], s->nnzCapacity - 1);
    EXPECT_EQ(s->rowStart[2], s->nnzCapacity - 1);
}

TEST(SimplexPresolverState, RowCopyOfAModelOfManyRowsKeepsColumnOrderInEveryRow) {
    // Enough rows for the row copy to be built block by block (blocks of 32768 rows), the
    // last block short; scattered columns and one column over every row.
    constexpr int32_t m = 3 * 32768 + 123, n = 4001;
    fixtures::LinearParts parts;
    parts.n = n;
    parts.m = m;
    parts.objective.assign(n, 1.0);
    parts.columnLower.assign(n, 0.0);
    parts.columnUpper.assign(n, 1.0);
    parts.rowLower.assign(m, -kInf);
    parts.rowUpper.assign(m, 1.0);
    std::vector<std::vector<std::pair<int32_t, double>>> expected(m);
    const auto add = [&](int32_t j, int32_t i, double v) {
        parts.rows.push_back(i);
        parts.values.push_back(v);
        expected[size_t(i)].emplace_back(j, v);
    };
    for (int32_t j = 0; j + 1 < n; ++j) {
        for (int32_t t = 0; t < 20; ++t) add(j, int32_t((int64_t(j) * 7919 + int64_t(t) * (m / 20)) % m), 1.0 + j % 7 + 0.5 * t);
        parts.starts.push_back(int32_t(parts.rows.size()));
    }
    for (int32_t i = m - 1; i >= 0; --i) add(n - 1, i, -2.0);
    parts.starts.push_back(int32_t(parts.rows.size()));
    auto problem = parts.linear();
    ParameterTable params;
    auto s = buildSimplexPresolver(*problem, params, 2.5);
    ASSERT_EQ(s->numNonzeros, int32_t(parts.values.size()));
    for (int32_t i = 0; i < m; ++i) {
        const auto& want = expected[size_t(i)];
        ASSERT_EQ(s->rowLength[size_t(i)], int32_t(want.size())) << "row " << i;
        for (size_t k = 0; k < want.size(); ++k) {
            const size_t q = size_t(s->rowStart[size_t(i)]) + k;
            ASSERT_EQ(s->rowColIndex[q], want[k].first) << "row " << i;
            ASSERT_EQ(s->rowValue[q], want[k].second) << "row " << i;
        }
    }
}

// The row-wise copy is the same whether the model holds its transpose in the cache (taken
// when the column copy kept every entry as it came) or not (spread from the columns): a
// model kept whole with an unsorted column, and one whose column copy drops a tiny entry and
// sums a repeated one, for which the cache must not be taken.
TEST(SimplexPresolverState, RowCopyIsTheSameWithTheModelsTransposeCached) {
    fixtures::LinearParts whole;
    whole.n = 3;
    whole.m = 3;
    whole.objective = {1, 2, 3};
    whole.columnLower = {0, 0, 0};
    whole.columnUpper = {1, 1, 1};
    whole.rowLower = {-kInf, 1, 0};
    whole.rowUpper = {4, kInf, 2};
    whole.starts = {0, 2, 3, 6};
    whole.rows = {0, 2, 1, 2, 0, 1};  // column 2 lists its rows backwards
    whole.values = {1, -2, 3, 4, 5, 6};
    fixtures::LinearParts merged = whole;
    merged.rows = {0, 0, 1, 2, 0, 1};  // column 0: row 0 twice
    merged.values = {1, 2, 1e-14, 4, 5, 6};  // column 1's entry is dropped
    for (const fixtures::LinearParts* parts : {&whole, &merged}) {
        auto problem = parts->linear();
        ParameterTable params;
        auto spread = buildSimplexPresolver(*problem, params, 2.5);
        std::as_const(*problem).rowwiseMatrix();
        ASSERT_TRUE(problem->hasRowwiseCache());
        auto copied = buildSimplexPresolver(*problem, params, 2.5);
        ASSERT_EQ(copied->numNonzeros, spread->numNonzeros);
        expectCopiesAgree(*copied);
        for (int32_t i = 0; i <= problem->numRows(); ++i) {
            EXPECT_EQ(copied->rowStart[size_t(i)], spread->rowStart[size_t(i)]) << "row " << i;
            EXPECT_EQ(copied->rowLength[size_t(i)], spread->rowLength[size_t(i)]) << "row " << i;
        }
        for (int32_t q = 0; q < spread->numNonzeros; ++q) {
            EXPECT_EQ(copied->rowColIndex[size_t(q)], spread->rowColIndex[size_t(q)]) << "entry " << q;
            EXPECT_EQ(copied->rowValue[size_t(q)], spread->rowValue[size_t(q)]) << "entry " << q;
        }
    }
}

TEST(SimplexPresolverState, ModelWithoutEntriesHasAnEmptyChainAndFixedWeights) {
    auto problem = fixtures::columnsOnly({0, 0}, {1, 1}, {1, 1}).linear();
    ParameterTable params;
    auto s = buildSimplexPresolver(*problem, params, 2.5);
    EXPECT_EQ(s->colLink[2].prev, NO_LINK);
    EXPECT_EQ(s->colLink[2].next, NO_LINK);

    DenseLp lp{{1, 1}, {0, 0}, {1, 1}, {{1, 0}, {0, 1}, {1, 1}, {1, 0}, {0, 1}}, {0, 0, 0, 0, 0}, {1, 1, 1, 1, 1}};
    auto fiveRows = lp.linear();
    auto t = buildSimplexPresolver(*fiveRows, params, 2.5);
    ASSERT_EQ(t->randomWeight.size(), 6u);
    EXPECT_EQ(t->randomWeight[0], std::fmod(16807.0 * 12345678.0, 2147483647.0) / 2147483647.0);
    for (double w : t->randomWeight) EXPECT_TRUE(w > 0.0 && w < 1.0);
}

TEST(SimplexPresolverState, MalformedDataIsRefused) {
    ParameterTable params;
    auto base = DenseLp{{1, 1}, {0, 0}, {1, 1}, {{1, 1}}, {0}, {1}}.parts();
    struct Case {
        const char* what;
        void (*spoil)(fixtures::LinearParts&);
    };
    const Case cases[] = {
        {"row index outside", [](fixtures::LinearParts& p) { p.rows[1] = 5; }},
        {"negative row index", [](fixtures::LinearParts& p) { p.rows[0] = -1; }},
        {"decreasing starts", [](fixtures::LinearParts& p) { p.starts = {0, 2, 1}; }},
        {"NaN coefficient", [](fixtures::LinearParts& p) { p.values[0] = std::nan(""); }},
        {"infinite coefficient", [](fixtures::LinearParts& p) { p.values[1] = INFINITY; }},
        {"NaN bound", [](fixtures::LinearParts& p) { p.columnUpper[0] = std::nan(""); }},
        {"NaN side", [](fixtures::LinearParts& p) { p.rowLower[0] = std::nan(""); }},
        {"infinite cost", [](fixtures::LinearParts& p) { p.objective[1] = -INFINITY; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fixtures::LinearParts p = base;
        c.spoil(p);
        auto problem = p.linear();
        EXPECT_THROW(buildSimplexPresolver(*problem, params, 2.5), ErrorException);
    }
    // Sizes beyond 32-bit positions are computed in 64 bits and refused, not truncated.
    auto problem = base.linear();
    EXPECT_THROW(buildSimplexPresolver(*problem, params, 1e10), NoMemoryException);
    // An unknown cone kind, and a cone without its leading member.
    auto conic = base.conic({ColumnCone{7, 0, 0, 3}, ColumnCone{}});
    EXPECT_THROW(buildSimplexPresolver(*conic, params, 2.5), ErrorException);
    auto headless = base.conic({ColumnCone{1, 0, 1, 3}, ColumnCone{1, 0, 2, 3}});
    EXPECT_THROW(buildSimplexPresolver(*headless, params, 2.5), ErrorException);
}

TEST(SimplexPresolverState, ActivityBoundsAndImpliedBounds) {
    // row 0: x + 2y - z with x in [0, 1], y in [-1, 3], z in [0, inf); row 1: 1e6 x + 1e5 w.
    DenseLp lp{{0, 0, 0, 0},
               {0, -1, 0, 0},
               {1, 3, kInf, 1e6},
               {{1, 2, -1, 0}, {1e6, 0, 0, 1e5}},
               {-kInf, -kInf},
               {4, 1}};
    auto problem = lp.linear();
    ParameterTable params;
    auto s = buildSimplexPresolver(*problem, params, 2.5);
    s->computeRowActivity(0, 3);
    EXPECT_EQ(s->minActFinite[0], -2.0);
    EXPECT_EQ(s->minActInf[0], 1);
    EXPECT_EQ(s->maxActFinite[0], 7.0);
    EXPECT_EQ(s->maxActInf[0], 0);
    EXPECT_EQ(s->rowStatus[0] & 0x06, 0x06);
    // A finite part beyond 1e10 counts as two infinite terms.
    s->computeRowActivity(1, 2);
    EXPECT_EQ(s->maxActInf[1], 2);

    // z has no finite upper bound: any row answers true for it.
    EXPECT_TRUE(s->rowImpliesColumnUpper(2, 0, -1.0, true));
    // y's upper bound 3: 2y <= 4 - min(x - z) over a z that can grow without limit: not
    // implied; with z bounded above by 1 it would be (2y <= 4 - 0 + 1 gives y <= 2.5).
    EXPECT_FALSE(s->rowImpliesColumnUpper(1, 0, 2.0, true));
    s->colUpper[2] = 1.0;
    s->rowStatus[0] = 0;
    EXPECT_TRUE(s->rowImpliesColumnUpper(1, 0, 2.0, true));
    // Both bounds of y from the row alone: the upper one only.
    EXPECT_FALSE(s->isColumnBoundImplied(1, 3));
}

TEST(SimplexPresolverState, LowerBoundImpliedByOneRow) {
    // x + y >= 1 with x in [0, 1]: x >= 1 - max y, so x's lower bound 0 is implied when y
    // stays below 1.
    for (double yUpper : {0.5, 2.0}) {
        DenseLp lp{{0, 0}, {0, 0}, {1, yUpper}, {{1, 1}}, {1}, {kInf}};
        auto problem = lp.linear();
        ParameterTable params;
        auto s = buildSimplexPresolver(*problem, params, 2.5);
        EXPECT_EQ(s->rowImpliesColumnLower(0, 0, 1.0, false), yUpper < 1.0) << yUpper;
    }
}

TEST(SimplexPresolverState, ReducedModelKeepsItsLinesSortedAndTheConstant) {
    DenseLp lp{{1, 2}, {0, 0}, {1, 1}, {{3, 0}, {1, 1}}, {0, 0}, {1, 1}};
    lp.constant = 4.0;
    auto problem = lp.linear();
    ParameterTable params;
    auto s = buildSimplexPresolver(*problem, params, 2.5);
    s->objConstant = 1.5;
    // Reverse the entries of column 0 in storage: the reduced model sorts them again.
    std::swap(s->colRowIndex[0], s->colRowIndex[1]);
    std::swap(s->colValue[0], s->colValue[1]);
    auto reduced = buildReducedProblemB(*s, *problem);
    EXPECT_EQ(reduced->objectiveConstant, 2.5);
    EXPECT_EQ(reduced->rowIndices()[0], 0);
    EXPECT_EQ(reduced->values()[0], 3.0);
    EXPECT_EQ(reduced->values()[1], 1.0);
}

}  // namespace
