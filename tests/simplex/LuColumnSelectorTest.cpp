// Independent columns by sparse LU: covered rows, duplicate and tiny candidates, priorities,
// and on random matrices a selection that, with the slacks, forms a nonsingular basis.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "core/Exceptions.h"
#include "core/RunControl.h"
#include "core/RunStop.h"
#include "model/CompressedSparseMatrix.h"
#include "simplex/LuColumnSelector.h"

using namespace Tarvo;

namespace {

std::unique_ptr<CompressedSparseMatrix> denseToSparse(const std::vector<std::vector<double>>& rows) {
    const int m = int(rows.size()), n = m ? int(rows[0].size()) : 0;
    std::vector<double> values;
    std::vector<int32_t> index, starts{0};
    for (int j = 0; j < n; ++j) {
        for (int i = 0; i < m; ++i)
            if (rows[size_t(i)][size_t(j)] != 0.0) {
                values.push_back(rows[size_t(i)][size_t(j)]);
                index.push_back(i);
            }
        starts.push_back(int32_t(values.size()));
    }
    return CompressedSparseMatrix::fromArrays(m, n, int32_t(values.size()), values.data(), index.data(),
                                              starts.data());
}

struct Selection {
    int status = 0;
    std::vector<uint8_t> covered, selected;
    int count() const {
        int c = 0;
        for (uint8_t v : covered) c += v;
        for (uint8_t v : selected) c += v;
        return c;
    }
};

Selection select(const std::vector<std::vector<double>>& rows, std::vector<uint8_t> covered,
                 std::vector<uint8_t> candidates, const uint8_t* allows = nullptr, const uint8_t* priority = nullptr,
                 bool ordering = true) {
    auto a = denseToSparse(rows);
    LuColumnSelector selector(0.3, DBL_MAX, 0.01, ordering);
    Selection s;
    s.status = selectIndependentColumns(selector, *a, covered.data(), candidates.data(), allows, priority);
    s.covered = covered;
    s.selected = candidates;
    return s;
}

// Rank of the columns of `rows` listed in `columns`, restricted to the rows not in `covered`.
int rankOf(const std::vector<std::vector<double>>& rows, const std::vector<uint8_t>& covered,
           const std::vector<uint8_t>& columns) {
    std::vector<std::vector<double>> b;
    for (size_t i = 0; i < rows.size(); ++i) {
        if (covered[i]) continue;
        std::vector<double> r;
        for (size_t j = 0; j < columns.size(); ++j)
            if (columns[j]) r.push_back(rows[i][j]);
        b.push_back(r);
    }
    int rank = 0;
    const size_t cols = b.empty() ? 0 : b[0].size();
    for (size_t c = 0; c < cols && rank < int(b.size()); ++c) {
        size_t best = size_t(rank);
        for (size_t r = size_t(rank); r < b.size(); ++r)
            if (std::fabs(b[r][c]) > std::fabs(b[best][c])) best = r;
        if (std::fabs(b[best][c]) < 1e-9) continue;
        std::swap(b[best], b[size_t(rank)]);
        for (size_t r = size_t(rank) + 1; r < b.size(); ++r) {
            const double f = b[r][c] / b[size_t(rank)][c];
            for (size_t k = c; k < cols; ++k) b[r][k] -= f * b[size_t(rank)][k];
        }
        ++rank;
    }
    return rank;
}

TEST(LuColumnSelector, CoveredRowsLeaveNothingToSelect) {
    const std::vector<std::vector<double>> a = {{1, 2, 0}, {0, 1, 1}, {3, 0, 0}};
    // Every row covered: no column.
    Selection all = select(a, {1, 1, 1}, {1, 1, 1});
    EXPECT_EQ(all.status, 0);
    EXPECT_EQ(all.selected, (std::vector<uint8_t>{0, 0, 0}));
    EXPECT_EQ(all.covered, (std::vector<uint8_t>{1, 1, 1}));
    // The covered rows hold every entry: no column, every row covered.
    const std::vector<std::vector<double>> b = {{1, 2, 0}, {0, 0, 0}, {3, 0, 1}};
    Selection held = select(b, {1, 0, 1}, {1, 1, 1});
    EXPECT_EQ(held.status, 0);
    EXPECT_EQ(held.selected, (std::vector<uint8_t>{0, 0, 0}));
    EXPECT_EQ(held.covered, (std::vector<uint8_t>{1, 1, 1}));
    // No candidate: every open row goes to its slack.
    Selection none = select(a, {0, 1, 0}, {0, 0, 0});
    EXPECT_EQ(none.status, 0);
    EXPECT_EQ(none.covered, (std::vector<uint8_t>{1, 1, 1}));
}

TEST(LuColumnSelector, DuplicateAndTinyCandidates) {
    for (bool ordering : {true, false}) {
        // Two identical candidates on rows 0 and 1: one is selected, one row keeps its slack.
        Selection twin = select({{1, 1, 0}, {2, 2, 0}, {0, 0, 1}}, {0, 0, 0}, {1, 1, 0}, nullptr, nullptr, ordering);
        EXPECT_EQ(twin.status, 0);
        EXPECT_EQ(twin.selected[0] + twin.selected[1], 1);
        EXPECT_EQ(twin.covered[0] + twin.covered[1], 1);
        EXPECT_EQ(twin.covered[2], 1);
        EXPECT_EQ(twin.count(), 3);
        // A candidate whose entries are all below 0.01 is not selected.
        Selection tiny = select({{0.005, 1}, {-0.009, 0}}, {0, 0}, {1, 1}, nullptr, nullptr, ordering);
        EXPECT_EQ(tiny.selected, (std::vector<uint8_t>{0, 1}));
        EXPECT_EQ(tiny.count(), 2);
        // Small after elimination: the second column equals the first plus 0.001 e_1.
        Selection eliminated = select({{1, 1}, {1, 1.001}}, {0, 0}, {1, 1}, nullptr, nullptr, ordering);
        EXPECT_EQ(eliminated.selected[0] + eliminated.selected[1], 1);
    }
}

TEST(LuColumnSelector, RowsThatAllowOnlyPriorityColumns) {
    // Column 0 (no priority) is the only candidate with an entry in row 0.
    const std::vector<std::vector<double>> a = {{1, 0}, {1, 1}};
    const uint8_t priority[] = {0, 1};
    const uint8_t strict[] = {0, 0};
    Selection s = select(a, {0, 0}, {1, 1}, strict, priority, false);
    EXPECT_EQ(s.status, 0);
    EXPECT_EQ(s.selected, (std::vector<uint8_t>{0, 1}));
    EXPECT_EQ(s.covered, (std::vector<uint8_t>{1, 0}));
    const uint8_t open[] = {1, 1};
    Selection any = select(a, {0, 0}, {1, 1}, open, priority, false);
    EXPECT_EQ(any.selected, (std::vector<uint8_t>{1, 1}));
    EXPECT_EQ(any.covered, (std::vector<uint8_t>{0, 0}));
}

TEST(LuColumnSelector, RandomSelectionsCompleteANonsingularBasis) {
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    for (int trial = 0; trial < 40; ++trial) {
        const int m = 5 + int(rng() % 30), n = 3 + int(rng() % 40);
        std::vector<std::vector<double>> a(size_t(m), std::vector<double>(size_t(n), 0.0));
        for (auto& row : a)
            for (double& v : row)
                if (unit(rng) < 0.15) v = std::floor(unit(rng) * 7.0) - 3.0;
        // Some repeated columns make dependent candidates.
        for (int j = 1; j < n; j += 4)
            for (int i = 0; i < m; ++i) a[size_t(i)][size_t(j)] = a[size_t(i)][size_t(j - 1)];
        std::vector<uint8_t> covered(static_cast<size_t>(m)), candidates(static_cast<size_t>(n));
        for (auto& c : covered) c = unit(rng) < 0.2;
        for (auto& c : candidates) c = unit(rng) < 0.8;
        const std::vector<uint8_t> coveredBefore = covered, candidatesBefore = candidates;
        Selection s = select(a, covered, candidates, nullptr, nullptr, trial % 2 == 0);
        ASSERT_EQ(s.status, 0);
        EXPECT_EQ(s.count(), m) << trial;
        for (int i = 0; i < m; ++i)
            if (coveredBefore[size_t(i)]) { EXPECT_EQ(s.covered[size_t(i)], 1); }
        int selected = 0;
        for (int j = 0; j < n; ++j) {
            if (s.selected[size_t(j)]) { EXPECT_EQ(candidatesBefore[size_t(j)], 1); }
            selected += s.selected[size_t(j)];
        }
        // The selected columns are independent on the rows their slacks do not cover.
        EXPECT_EQ(rankOf(a, s.covered, s.selected), selected) << trial;
    }
}

}  // namespace

// A large ordering (COLAMD cannot be interrupted) under a run whose stop was requested ends
// the selection with the request's exception instead of running to its end; the same selection
// without a run, and a small one under the stopped run, select as before.
TEST(LuColumnSelector, LargeOrderingEndsAtTheRunsStopRequest) {
    // Banded: column j holds rows j, ..., j + 4 (mod m).
    const int m = 2000, n = 5000;
    std::vector<double> values;
    std::vector<int32_t> index, starts{0};
    for (int j = 0; j < n; ++j) {
        const int first = j % m, wraps = std::max(0, first + 5 - m);
        for (int i = 0; i < wraps; ++i) index.push_back(i), values.push_back(1.0 + i);
        for (int i = first; i < std::min(m, first + 5); ++i) index.push_back(i), values.push_back(1.0 + i - first);
        starts.push_back(int32_t(index.size()));
    }
    const auto a = CompressedSparseMatrix::fromArrays(m, n, int32_t(values.size()), values.data(), index.data(),
                                                      starts.data());
    ASSERT_GE(values.size(), 20000u);  // large enough to leave the caller's thread
    auto run = [&] {
        std::vector<uint8_t> covered(size_t(m), 0), candidates(size_t(n), 1);
        LuColumnSelector selector(0.3, DBL_MAX, 0.01, true);
        return selectIndependentColumns(selector, *a, covered.data(), candidates.data(), nullptr, nullptr);
    };
    EXPECT_EQ(run(), 0);
    RunControl control;
    control.requestStop(1);
    {
        const RunStop stopped(&control, 1e100);
        EXPECT_THROW(run(), ConOptimizationTeminationException);
        const Selection small = select({{1, 0}, {0, 1}}, {0, 0}, {1, 1});
        EXPECT_EQ(small.status, 0);
        EXPECT_EQ(small.count(), 2);
    }
    EXPECT_EQ(run(), 0);
}
