// Passes over rows: redundant rows by implied bounds, parallel rows, forcing and redundant
// rows, and row singletons, each presolved and postsolved end to end where the model
// empties.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "SimplexPresolverFixtures.h"

using namespace Tarvo;
using namespace presolvebtest;

namespace {

auto redundantRows = [](SimplexPresolver& s, const PresolveSettings& c, PresolveActionPtr h) {
    return s.removeRedundantRows(c, h);
};
auto parallelRows = [](SimplexPresolver& s, const PresolveSettings& c, PresolveActionPtr h) {
    return s.removeParallelRows(c, h);
};
auto forcingRows = [](SimplexPresolver& s, const PresolveSettings& c, PresolveActionPtr h) {
    return s.removeForcingRows(c, h);
};
auto rowSingletons = [](SimplexPresolver& s, const PresolveSettings& c, PresolveActionPtr h) {
    uint8_t repeat = 1;
    auto head = s.removeRowSingletons(c, h, repeat);
    EXPECT_EQ(repeat, 0);
    return head;
};

// ---------------------------------------------------------------------------------------------
// Redundant rows by implied bounds

TEST(SimplexRedundantRows, RowsThatTightenBoundsStayTheOthersGo) {
    struct Case {
        const char* what;
        DenseLp lp;
        std::vector<int32_t> kept;  // rows that keep their entries
    };
    const Case cases[] = {
        {"x + y <= 1 tightens x, y to [0, 1], so x + y <= 3 goes",
         {{1, 1}, {0, 0}, {kInf, kInf}, {{1, 1}, {1, 1}}, {-kInf, -kInf}, {1, 3}},
         {0}},
        {"a free row goes even without propagation",
         {{1, 1}, {0, 0}, {1, 1}, {{1, 2}, {1, 1}}, {-kInf, 0}, {kInf, 1.5}},
         {1}},
        {"an empty row is never listed", {{1}, {0}, {1}, {{0}, {1}}, {-kInf, 0}, {kInf, 0.5}}, {1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Presolved p(c.lp);
        p.run(redundantRows);
        for (int32_t i = 0; i < p.state->numRows; ++i) {
            const bool kept = std::find(c.kept.begin(), c.kept.end(), i) != c.kept.end();
            EXPECT_EQ(p.state->rowLength[size_t(i)] > 0, kept) << i;
        }
        // The model's own bounds are untouched.
        for (int32_t j = 0; j < p.state->numCols; ++j)
            EXPECT_EQ(p.state->colUpper[size_t(j)] < 1e100, c.lp.colUpper[size_t(j)] < 1e100);
    }
}

TEST(SimplexRedundantRows, ContradictionsBeyondTheToleranceThrow) {
    // Rows x >= 2 + 200 boundTol and x <= 2 with x free.
    DenseLp lp{{1}, {-kInf}, {kInf}, {{1}, {1}}, {2 + 200e-6, -kInf}, {kInf, 2}};
    Presolved p(lp);
    EXPECT_THROW(p.run(redundantRows), PresolvePrimalInfeasibleException);
}

// ---------------------------------------------------------------------------------------------
// Parallel rows

TEST(SimplexParallelRows, OneRowKeepsTheIntersectionOfBothSides) {
    // x + 2y in [0, 4] and 2x + 4y in [2, 10]: one row stays, equivalent to x + 2y in [1, 4].
    DenseLp lp{{1, 1}, {0, 0}, {5, 5}, {{1, 2}, {2, 4}}, {0, 2}, {4, 10}};
    Presolved p(lp);
    p.run(parallelRows);
    SimplexPresolver& s = *p.state;
    const int32_t kept = s.rowLength[0] > 0 ? 0 : 1;
    EXPECT_EQ(s.rowLength[size_t(1 - kept)], 0);
    const double scale = kept == 0 ? 1.0 : 2.0;
    EXPECT_DOUBLE_EQ(s.rowLower[size_t(kept)], 1.0 * scale);
    EXPECT_DOUBLE_EQ(s.rowUpper[size_t(kept)], 4.0 * scale);

    p.close();
    // The reduced optimum: y = 0.5 basic, x at 0, the row at its lower side.
    auto reduced = reducedSolution(*p.reduced, {0, 0.5}, {0.5 / scale},
                                   {BasisStatus::AtLower, BasisStatus::Basic, BasisStatus::AtLower});
    auto r = p.postsolve(reduced.get());
    const Kkt k = kktOf(*p.original, *r);
    EXPECT_LE(k.largest(), 1e-12) << k.describe();
    EXPECT_EQ(k.basicCount(), 2);
    EXPECT_DOUBLE_EQ(r->primal[3], 2.0);  // 2x + 4y
}

TEST(SimplexParallelRows, CasesByRatioAndSides) {
    struct Case {
        const char* what;
        DenseLp lp;
        int removed;  // rows removed
        bool throws;
    };
    const Case cases[] = {
        {"u = -1: the second row is the tighter one",
         {{1, 1}, {0, 0}, {5, 5}, {{1, 1}, {-1, -1}}, {0, -3}, {5, 0}},
         1,
         false},
        {"contradicting sides", {{1, 1}, {0, 0}, {5, 5}, {{1, 1}, {3, 3}}, {0, 3 + 10e-6}, {1, 6}}, 0, true},
        {"a row of length 1 is never compared", {{1}, {0}, {5}, {{1}, {2}}, {0, 0}, {4, 4}}, 0, false},
        {"same pattern, other values", {{1, 1}, {0, 0}, {5, 5}, {{1, 2}, {2, 1}}, {0, 0}, {4, 4}}, 0, false},
        {"three parallel rows: one stays",
         {{1, 1}, {0, 0}, {5, 5}, {{1, 1}, {2, 2}, {-3, -3}}, {0, 0, -9}, {4, 6, 0}},
         2,
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Presolved p(c.lp);
        if (c.throws) {
            EXPECT_THROW(p.run(parallelRows), PresolvePrimalInfeasibleException);
            continue;
        }
        p.run(parallelRows);
        int removed = 0;
        for (int32_t i = 0; i < p.state->numRows; ++i) removed += p.state->rowLength[size_t(i)] == 0;
        EXPECT_EQ(removed, c.removed);
    }
}

TEST(SimplexParallelRows, RemovedRowGetsTheKeptRowsActivityInItsScale) {
    // x + y in [0, 5] and -x - y in [-3, 0]: the second row stays unchanged.
    DenseLp lp{{-1, -1}, {0, 0}, {5, 5}, {{1, 1}, {-1, -1}}, {0, -3}, {5, 0}};
    Presolved p(lp);
    p.run(parallelRows);
    EXPECT_EQ(p.state->rowLength[0], 0);
    EXPECT_EQ(p.state->rowLower[1], -3.0);
    EXPECT_EQ(p.state->rowUpper[1], 0.0);
    p.close();
    // Optimum x + y = 3: x = 3 basic, y at 0, the row at its lower side -3 with dual 1.
    auto reduced = reducedSolution(*p.reduced, {3, 0}, {1}, {BasisStatus::Basic, BasisStatus::AtLower, BasisStatus::AtLower});
    auto r = p.postsolve(reduced.get());
    EXPECT_EQ(r->primal[2], 3.0);
    const Kkt k = kktOf(*p.original, *r);
    EXPECT_LE(k.largest(), 1e-12) << k.describe();
}

// ---------------------------------------------------------------------------------------------
// Forcing and redundant rows

TEST(SimplexForcingRows, RowAtItsExtremeActivityFixesItsColumns) {
    struct Case {
        const char* what;
        DenseLp lp;
        std::vector<double> fixedAt;  // NaN: not fixed
        bool rowEmptied, throws;
    };
    const double nan = std::nan("");
    const Case cases[] = {
        {"x + y >= 2", {{1, 2}, {0, 0}, {1, 1}, {{1, 1}}, {2}, {kInf}}, {1, 1}, true, false},
        {"x - y <= -1", {{1, 2}, {0, 0}, {1, 1}, {{1, -1}}, {-kInf}, {-1}}, {0, 1}, true, false},
        {"x + y <= 5 is redundant", {{1, 2}, {0, 0}, {1, 1}, {{1, 1}}, {-kInf}, {5}}, {nan, nan}, true, false},
        {"x + y <= 1.5 is neither", {{1, 2}, {0, 0}, {1, 1}, {{1, 1}}, {-kInf}, {1.5}}, {nan, nan}, false, false},
        {"a tiny coefficient keeps the row out", {{1, 2}, {0, 0}, {1, 1}, {{1e-12, 1}}, {1}, {kInf}}, {nan, nan}, false, false},
        {"x + y >= 2 + 2 boundTol", {{1, 2}, {0, 0}, {1, 1}, {{1, 1}}, {2 + 2e-6}, {kInf}}, {}, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Presolved p(c.lp);
        if (c.throws) {
            EXPECT_THROW(p.run(forcingRows), PresolvePrimalInfeasibleException);
            continue;
        }
        p.run(forcingRows);
        EXPECT_EQ(p.state->rowLength[0] == 0, c.rowEmptied);
        for (int32_t j = 0; j < 2; ++j) {
            if (std::isnan(c.fixedAt[size_t(j)])) {
                EXPECT_LT(p.state->colLower[size_t(j)], p.state->colUpper[size_t(j)]);
            } else {
                EXPECT_EQ(p.state->colLower[size_t(j)], c.fixedAt[size_t(j)]);
                EXPECT_EQ(p.state->colUpper[size_t(j)], c.fixedAt[size_t(j)]);
            }
        }
    }
}

TEST(SimplexForcingRows, PostsolveGivesTheRowItsDual) {
    // min c.x with x + y >= 2, x, y in [0, 1]: the row is left empty with sides [0, inf),
    // and postsolve gives activity 2 and dual max(0, c_x, c_y).
    for (const std::vector<double>& cost : {std::vector<double>{1, 3}, std::vector<double>{-1, -2}}) {
        SCOPED_TRACE(cost[0]);
        DenseLp lp{cost, {0, 0}, {1, 1}, {{1, 1}}, {2}, {kInf}};
        Presolved p(lp);
        p.run(forcingRows);
        EXPECT_EQ(p.state->rowLower[0], 0.0);
        EXPECT_GT(p.state->rowUpper[0], 1e100);
        p.close();
        ASSERT_TRUE(p.reducedIsEmpty());
        auto r = p.postsolve();
        EXPECT_EQ(r->primal[2], 2.0);
        EXPECT_EQ(r->dual[2], std::max({0.0, cost[0], cost[1]}));
        const Kkt k = kktOf(*p.original, *r);
        EXPECT_LE(k.largest(), 0.0) << k.describe();
        EXPECT_EQ(k.basicCount(), 1);
        EXPECT_DOUBLE_EQ(p.objective(*r), cost[0] + cost[1]);
    }
}

// ---------------------------------------------------------------------------------------------
// Row singletons

TEST(SimplexRowSingletons, RowsBecomeColumnBounds) {
    struct Case {
        const char* what;
        DenseLp lp;
        double lower, upper;
        bool rowRemoved, columnRemoved, throws;
    };
    const double b = 1e-6;
    const Case cases[] = {
        {"2x in [2, 8]", {{1}, {0}, {10}, {{2}}, {2}, {8}}, 1, 4, true, false, false},
        {"-x >= -3", {{1}, {0}, {10}, {{-1}}, {-3}, {kInf}}, 0, 3, true, false, false},
        {"2x = 4", {{1}, {0}, {10}, {{2}}, {4}, {4}}, 2, 2, true, true, false},
        {"crossing by less than boundTol", {{1}, {0}, {5 - b / 2}, {{1}}, {5}, {6}}, 5, 5, true, true, false},
        {"crossing by more", {{1}, {0}, {4}, {{1}}, {5}, {6}}, 0, 0, false, false, true},
        {"tiny coefficient", {{1}, {0}, {10}, {{1e-9}}, {-kInf}, {1}}, 0, 10, false, false, false},
        {"fixed column", {{1}, {3}, {3}, {{1}}, {0}, {9}}, 3, 3, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Presolved p(c.lp);
        if (c.throws) {
            EXPECT_THROW(p.run(rowSingletons), PresolvePrimalInfeasibleException);
            continue;
        }
        p.run(rowSingletons);
        EXPECT_EQ(p.state->colLower[0], c.lower);
        EXPECT_EQ(p.state->colUpper[0], c.upper);
        EXPECT_EQ(p.state->rowLength[0] == 0, c.rowRemoved);
        // A column whose bounds met is removed at that value, with its own action.
        EXPECT_EQ(dynamic_cast<PresolveRemovedColumnsAction*>(p.head.get()) != nullptr, c.columnRemoved);
    }
}

TEST(SimplexRowSingletons, ColumnAtABoundFromItsRowHandsItsReducedCostToTheRow) {
    // min x + y with 2x in [2, 8] and x + y >= 0, x, y in [0, 10]: x gets [1, 4]; the
    // reduced optimum has x at its lower bound 1, which came from the row.
    DenseLp lp{{1, 1}, {0, 0}, {10, 10}, {{2, 0}, {1, 1}}, {2, 0}, {8, kInf}};
    Presolved p(lp);
    p.run(rowSingletons);
    p.close();
    ASSERT_EQ(p.reduced->numRows(), 1);
    auto reduced = reducedSolution(*p.reduced, {1, 0}, {0}, {BasisStatus::AtLower, BasisStatus::AtLower, BasisStatus::Basic});
    auto r = p.postsolve(reduced.get());
    EXPECT_EQ(r->basis[0], BasisStatus::Basic);
    EXPECT_EQ(r->dual[0], 0.0);
    EXPECT_EQ(r->dual[2], 0.5);
    EXPECT_EQ(r->basis[2], BasisStatus::AtLower);
    const Kkt k = kktOf(*p.original, *r);
    EXPECT_LE(k.largest(), 0.0) << k.describe();
    EXPECT_EQ(k.basicCount(), 2);
}

TEST(SimplexRowSingletons, FixedColumnPostsolvesEndToEnd) {
    // 2x = 4 and -y >= -3 with cost (1, -1): both rows leave, x is removed at 2 and y at
    // its new upper bound 3.
    DenseLp lp{{1, -1}, {0, 0}, {10, 10}, {{2, 0}, {0, -1}}, {4, -3}, {4, kInf}};
    Presolved p(lp);
    p.run(rowSingletons);
    p.close();
    ASSERT_TRUE(p.reducedIsEmpty());
    auto r = p.postsolve();
    EXPECT_EQ(r->primal[0], 2.0);
    EXPECT_EQ(r->primal[1], 3.0);
    const Kkt k = kktOf(*p.original, *r);
    EXPECT_LE(k.largest(), 0.0) << k.describe();
    EXPECT_EQ(k.basicCount(), 2);
    EXPECT_EQ(p.objective(*r), -1.0);
}

}  // namespace
