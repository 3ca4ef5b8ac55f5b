// Dependent equality rows of presolver C: how many homogeneous rows must lack a pivot before
// they go, and rows whose fixed columns make them non-homogeneous.
#include <gtest/gtest.h>

#include "PresolverCTestSupport.h"

using namespace presolvectest;

namespace {

// 1000 rows: 300 homogeneous equalities of the given rank (bidiagonal base rows, the others
// sums of two base rows), then 700 one-sided rows. With fixedPart, every sum row also holds a
// column fixed at 1, so its fixed part is not 0.
std::unique_ptr<ProblemData> homogeneousRows(int32_t rank, bool fixedPart) {
    const int32_t m = 1000, equalities = 300, n = rank + 2, fixed = rank + 1;
    std::vector<std::vector<std::pair<int32_t, double>>> rows{size_t(m)};
    for (int32_t k = 0; k < rank; ++k) rows[size_t(k)] = {{k, 1.0}, {k + 1, 1.0}};
    for (int32_t d = rank; d < equalities; ++d) {
        const int32_t a = d % rank, b = (7 * d + 3) % rank;
        std::vector<double> dense(size_t(n), 0.0);
        for (int32_t base : {a, b})
            for (const auto& [j, v] : rows[size_t(base)]) dense[size_t(j)] += v;
        if (fixedPart) dense[size_t(fixed)] = 1.0;
        for (int32_t j = 0; j < n; ++j)
            if (dense[size_t(j)] != 0.0) rows[size_t(d)].push_back({j, dense[size_t(j)]});
    }
    for (int32_t i = equalities; i < m; ++i) rows[size_t(i)] = {{i % (rank + 1), 1.0}};
    fixtures::LinearParts p;
    p.n = n;
    p.m = m;
    p.objective.assign(size_t(n), 0.0);
    p.columnLower.assign(size_t(n), 0.0);
    p.columnUpper.assign(size_t(n), 10.0);
    p.columnLower[size_t(fixed)] = p.columnUpper[size_t(fixed)] = 1.0;
    p.rowLower.assign(size_t(m), 0.0);
    p.rowUpper.assign(size_t(m), 0.0);
    for (int32_t i = equalities; i < m; ++i) {
        p.rowLower[size_t(i)] = -kInf;
        p.rowUpper[size_t(i)] = 10.0;
    }
    for (int32_t j = 0; j < n; ++j) {
        for (int32_t i = 0; i < m; ++i)
            for (const auto& [c, v] : rows[size_t(i)])
                if (c == j) {
                    p.rows.push_back(i);
                    p.values.push_back(v);
                }
        p.starts.push_back(int32_t(p.rows.size()));
    }
    return p.linear();
}

TEST(PresolverCDependentRows, RemovedOnlyWhenEnoughLackAPivot) {
    const struct Case {
        const char* name;
        int32_t rank;
        bool fixedPart;
        int32_t removed;
    } cases[] = {
        {"rank 250: 50 <= max(20, 100)", 250, false, 0},
        {"rank 180: 120 > 100", 180, false, 120},
        {"rank 180, fixed parts not 0: not homogeneous", 180, true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto s = stateOf(*homogeneousRows(c.rank, c.fixedPart));
        s->activateAll();
        PresolveActionPtr head = s->removeDependentRows({}, nullptr);
        EXPECT_EQ(s->countEmptyRows(), c.removed);
        EXPECT_EQ(head != nullptr, c.removed > 0);
        // The one-sided rows are never candidates.
        for (int32_t i = 300; i < 1000; ++i) ASSERT_EQ(s->rowLength[size_t(i)], 1);
    }
}

TEST(PresolverCDependentRows, OneChunkForASmallModel) {
    auto s = stateOf(*homogeneousRows(180, false));
    uint8_t done = 0;
    int32_t position = 0, removed = 0;
    s->removeDependentRowsChunk(nullptr, done, position, removed, 1200000);
    EXPECT_EQ(done, 1);
    EXPECT_EQ(removed, 120);
    EXPECT_EQ(position, 1000 - 120);
    // A chunk that stops at its limit.
    auto t = stateOf(*homogeneousRows(180, false));
    position = 0;
    t->removeDependentRowsChunk(nullptr, done, position, removed, 100);
    EXPECT_EQ(done, 0);
    EXPECT_EQ(position, 100);
    EXPECT_EQ(removed, 0);
}

}  // namespace
