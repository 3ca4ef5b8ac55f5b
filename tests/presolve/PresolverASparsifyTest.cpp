#include "PresolverATestSupport.h"
#include "core/Exceptions.h"

#include <limits>

using namespace Tarvo;
using namespace presolvetest;

namespace {

// min -x - 2y - 3z over [0, 10]^3 with x + y = 1 (row 0) and 2x + 2y + z <= 5 (row 1).
Lp equalityAndRow(double secondRowY = 2.0) {
    return Lp{{-1, -2, -3}, {0, 0, 0}, {10, 10, 10}, {1, -kInf}, {1, 5},
              {{0, 0, 1}, {0, 1, 1}, {1, 0, 2}, {1, 1, secondRowY}, {1, 2, 1}}};
}

TEST(Sparsification, EqualityMultipleCancelsEntriesAndComesBack) {
    Presolved p(equalityAndRow());
    int32_t changed = 0;
    p.chain = p->sparsifyByEqualities(std::move(p.chain), changed);
    EXPECT_EQ(changed, 1);
    auto* step = p.headAs<RowSparsifyStep>();
    ASSERT_NE(step, nullptr);
    ASSERT_EQ(step->records.size(), 1u);
    EXPECT_EQ(step->records[0].rows, (std::vector<int32_t>{1, 0}));
    EXPECT_EQ(step->records[0].multipliers, (std::vector<double>{2.0, 0.0}));
    // Row 1 is z <= 3; the columns of x and y lost their row-1 entries.
    ASSERT_EQ(p->rowLength[1], 1);
    EXPECT_EQ(p->rowCol[size_t(p->rowStart[1])], 2);
    EXPECT_EQ(p->rowUpper[1], 3.0);
    EXPECT_EQ(p->rowLower[1], -kInf);
    EXPECT_EQ(p->colLength[0], 1);
    EXPECT_EQ(p->colLength[1], 1);
    // The restored solution satisfies the original model, duals included.
    p.solveAndCheck();
}

TEST(Sparsification, RowsThatDoNotFitAreLeftAlone) {
    struct Case {
        const char* what;
        Lp lp;
    };
    const Case cases[] = {
        // The first ratio is 2000.
        {"ratio", Lp{{-1, -2, -3}, {0, 0, 0}, {10, 10, 10}, {1, -kInf}, {1, 5000},
                     {{0, 0, 1}, {0, 1, 1}, {1, 0, 2000}, {1, 1, 2000}, {1, 2, 1}}}},
        // A one-entry equality is never used.
        {"single", Lp{{-1, -2}, {0, 0}, {10, 10}, {1, -kInf}, {1, 5}, {{0, 0, 1}, {1, 0, 2}, {1, 1, 1}}}},
        // The other row misses one of the equality's columns.
        {"missing", Lp{{-1, -2, -3}, {0, 0, 0}, {10, 10, 10}, {1, -kInf}, {1, 5},
                       {{0, 0, 1}, {0, 1, 1}, {1, 0, 2}, {1, 2, 1}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Presolved p(c.lp);
        int32_t changed = 0;
        p.chain = p->sparsifyByEqualities(std::move(p.chain), changed);
        EXPECT_EQ(changed, 0);
        EXPECT_EQ(p.chain, nullptr);
    }
}

TEST(Sparsification, RowLeftWithoutEntriesKeepsItsShiftedSides) {
    // x + y = 1 and 3x + 3y in [2, 7]: the second row empties and keeps [-1, 4].
    Presolved p(Lp{{1, 1}, {0, 0}, {10, 10}, {1, 2}, {1, 7}, {{0, 0, 1}, {0, 1, 1}, {1, 0, 3}, {1, 1, 3}}});
    int32_t changed = 0;
    p.chain = p->sparsifyByEqualities(std::move(p.chain), changed);
    EXPECT_EQ(p->rowLength[1], 0);
    EXPECT_EQ(p->rowLower[1], -1.0);
    EXPECT_EQ(p->rowUpper[1], 4.0);
    p.solveAndCheck();
}

TEST(Sparsification, SidesBeyondTheInfinityThreshold) {
    // A given side beyond 1e20 counts as infinite: it neither moves nor stops presolve.
    {
        Lp lp = equalityAndRow();
        lp.rowLower[1] = -1e25;
        Presolved p(lp);
        int32_t changed = 0;
        p.chain = p->sparsifyByEqualities(std::move(p.chain), changed);
        EXPECT_EQ(changed, 1);
        EXPECT_EQ(p->rowLower[1], -1e25);
        EXPECT_EQ(p->rowUpper[1], 3.0);
    }
    // A side that the shift carries beyond 1e20 is an inconsistency: presolve ends.
    {
        Lp lp = equalityAndRow();
        lp.rowLower[0] = lp.rowUpper[0] = 6e19;
        lp.colUpper = {1e20, 1e20, 1e20};
        lp.rowUpper[1] = -9e19;
        Presolved p(lp);
        int32_t changed = 0;
        testing::internal::CaptureStdout();
        EXPECT_THROW(p.chain = p->sparsifyByEqualities(std::move(p.chain), changed), ErrorException);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "Invalid UP = -2.100000e+20\n");
    }
}

// min -x1 - 2x2 - 3x3 - x4 over [0, 10]^4, x1 + x2 + x3 = 1 (row 0),
// 2x1 + 2x2 + g3·x3 + x4 <= 5 (row 1).
Lp uniformRows(double g3 = 2.0, double e2 = 1.0) {
    return Lp{{-1, -2, -3, -1}, {0, 0, 0, 0}, {10, 10, 10, 10}, {1, -kInf}, {1, 5},
              {{0, 0, 1}, {0, 1, e2}, {0, 2, 1}, {1, 0, 2}, {1, 1, 2}, {1, 2, g3}, {1, 3, 1}}};
}

TEST(UniformEqualityRows, CommonValueOverTheColumnSetLeavesTheRow) {
    Presolved p(uniformRows());
    int32_t reduced = 0;
    p.chain = p->subtractUniformEqualityRows(std::move(p.chain), reduced);
    EXPECT_EQ(reduced, 1);
    auto* step = p.headAs<UniformEqualityStep>();
    ASSERT_NE(step, nullptr);
    EXPECT_EQ(step->records[0].rows, (std::vector<int32_t>{1, 0}));
    EXPECT_EQ(step->records[0].factors, (std::vector<double>{2.0, 1.0}));
    ASSERT_EQ(p->rowLength[1], 1);
    EXPECT_EQ(p->rowCol[size_t(p->rowStart[1])], 3);
    EXPECT_EQ(p->rowUpper[1], 3.0);
    EXPECT_EQ(p->rowLower[1], -kInf);  // an infinite side stays infinite
    EXPECT_EQ(p->rowLength[0], 3);     // the equality itself is kept
    p.solveAndCheck();
}

TEST(UniformEqualityRows, NothingWithoutUniformValuesOrWithALargeConstant) {
    struct Case {
        const char* what;
        Lp lp;
    };
    Lp large = uniformRows();
    large.rowLower[0] = large.rowUpper[0] = 500.0;  // b/E·g = 1000
    large.colUpper = {1000, 1000, 1000, 1000};
    large.rowUpper[1] = 2000.0;
    const Case cases[] = {{"2, 2, 3", uniformRows(3.0)}, {"1 and 1.0000001", uniformRows(2.0, 1.0000001)}, {"constant", large}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Presolved p(c.lp);
        int32_t reduced = 0;
        p.chain = p->subtractUniformEqualityRows(std::move(p.chain), reduced);
        EXPECT_EQ(reduced, 0);
        EXPECT_EQ(p.chain, nullptr);
    }
}

}  // namespace

namespace {

// Two rows over the same `width` columns in [0, 1] (costs -1 - j/10): row 0 the equality
// Σ x_j = rhs, row 1 with the given values and sides.
Lp patternPair(int32_t width, const std::vector<double>& second, double rhs, double lower, double upper) {
    Lp lp;
    for (int32_t j = 0; j < width; ++j) {
        lp.cost.push_back(-1.0 - 0.1 * j);
        lp.colLower.push_back(0.0);
        lp.colUpper.push_back(1.0);
        lp.entries.push_back({0, j, 1.0});
        lp.entries.push_back({1, j, second[size_t(j)]});
    }
    lp.rowLower = {rhs, lower};
    lp.rowUpper = {rhs, upper};
    return lp;
}

TEST(RowPatternPairs, IdenticalEqualityRowsEmptyThePartner) {
    Presolved p(patternPair(24, std::vector<double>(24, 1.0), 5.0, 5.0, 5.0));
    int32_t changed = 0;
    p.chain = p->matchRowPatternPairs(std::move(p.chain), changed, std::numeric_limits<int32_t>::max());
    EXPECT_EQ(changed, 1);
    auto* step = p.headAs<RowPatternStep>();
    ASSERT_NE(step, nullptr);
    EXPECT_EQ(step->records[0].rows, (std::vector<int32_t>{1, 0}));
    EXPECT_EQ(p->rowLength[1], 0);
    EXPECT_EQ(p->rowLower[1], 0.0);
    EXPECT_EQ(p->rowUpper[1], 0.0);
    EXPECT_EQ(p->colLength[3], 1);
    p.solveAndCheck();
}

TEST(RowPatternPairs, MoreThanSeventyPercentMustCancel) {
    // Row 1: 2 on the first k columns, 3 on the others; the pivot has 20 ones.
    for (const int32_t k : {14, 15}) {
        SCOPED_TRACE(k);
        std::vector<double> second(20, 3.0);
        std::fill(second.begin(), second.begin() + k, 2.0);
        Presolved p(patternPair(20, second, 4.0, -kInf, 30.0));
        int32_t changed = 0;
        p.chain = p->matchRowPatternPairs(std::move(p.chain), changed, std::numeric_limits<int32_t>::max());
        if (k == 14) {
            EXPECT_EQ(p.chain, nullptr);  // exactly 70 %
            continue;
        }
        EXPECT_EQ(changed, 1);
        // 2·(pivot) subtracted: five entries of value 1 remain, the upper side drops by 8.
        ASSERT_EQ(p->rowLength[1], 5);
        for (int32_t e = 0; e < 5; ++e) EXPECT_EQ(p->rowValue[size_t(p->rowStart[1] + e)], 1.0);
        EXPECT_EQ(p->rowUpper[1], 22.0);
        EXPECT_EQ(p->rowLower[1], -kInf);
        p.solveAndCheck();
    }
}

TEST(RowPatternPairs, ShortRowsAndWeakPivotsChangeNothing) {
    // 19 entries: never a pivot.
    {
        Presolved p(patternPair(19, std::vector<double>(19, 1.0), 5.0, 5.0, 5.0));
        int32_t changed = 0;
        p.chain = p->matchRowPatternPairs(std::move(p.chain), changed, std::numeric_limits<int32_t>::max());
        EXPECT_EQ(p.chain, nullptr);
    }
    // A pivot whose dominant value covers only 15 entries.
    {
        Lp lp = patternPair(24, std::vector<double>(24, 1.0), 5.0, 5.0, 5.0);
        for (Entry& e : lp.entries)
            if (e.column >= 15) e.value = 2.0 + e.column;  // rows 0 and 1 alike
        Presolved p(lp);
        int32_t changed = 0;
        p.chain = p->matchRowPatternPairs(std::move(p.chain), changed, std::numeric_limits<int32_t>::max());
        EXPECT_EQ(p.chain, nullptr);
    }
}

}  // namespace

namespace {

// Columns x_m (0), x_j (1), x_o (2): x_j - x_m >= 0 (row 0), x_o - x_j >= 0 (row 1) and
// x_m + x_o <= 5 (row 2); min -2 x_m + x_o + jCost·x_j. Optimum x_m = x_o = 2.5.
Lp orderingChain(double jLower = 0, double jUpper = 10, double jCost = 0, double coefficient = 1) {
    return Lp{{-2, jCost, 1}, {0, jLower, 0}, {10, jUpper, 10}, {0, 0, -kInf}, {kInf, kInf, 5},
              {{0, 1, coefficient}, {0, 0, -coefficient}, {1, 2, 1}, {1, 1, -1}, {2, 0, 1}, {2, 2, 1}}};
}

TEST(OrderingChains, CostFreeMiddleColumnLeavesBothRows) {
    Presolved p(orderingChain());
    p->collectActiveColumns();
    p.chain = p->contractOrderingChains(std::move(p.chain));
    auto* step = p.headAs<OrderingChainStep>();
    ASSERT_NE(step, nullptr);
    ASSERT_EQ(step->records.size(), 1u);
    EXPECT_EQ(step->records[0].below, 0);
    EXPECT_EQ(step->records[0].above, 2);
    EXPECT_EQ(p->rowLength[0], 0);
    EXPECT_EQ(p->colLength[1], 0);
    // Row 1 is x_o - x_m >= 0.
    ASSERT_EQ(p->rowLength[1], 2);
    EXPECT_NE(p->findInRow(1, 0), -1);
    EXPECT_EQ(p->rowValue[size_t(p->findInRow(1, 0))], -1.0);
    // The restored x_j lies between x_m and x_o and every original row holds.
    p.solveAndCheck();
}

TEST(OrderingChains, NotContracted) {
    struct Case {
        const char* what;
        Lp lp;
    };
    const Case cases[] = {
        {"x_j's upper bound below x_o's", orderingChain(0, 3)},
        {"x_j's lower bound above x_m's", orderingChain(1, 10)},
        {"a tiny cost", orderingChain(0, 10, 1e-30)},
        {"coefficients 2 and -2", orderingChain(0, 10, 0, 2)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Presolved p(c.lp);
        p.chain = p->contractOrderingChains(std::move(p.chain));
        EXPECT_EQ(p.chain, nullptr);
        EXPECT_EQ(p->rowLength[0], 2);
    }
}

}  // namespace
