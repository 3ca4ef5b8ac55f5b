#include <gtest/gtest.h>

#include <numeric>
#include <random>
#include <vector>

#include "../SparseTestUtil.h"

namespace {

using namespace quarn_test;

// Column counts of the Cholesky factor of the n x n symmetric pattern B, by elimination.
std::vector<int32_t> bruteForceCounts(std::vector<std::vector<bool>> B) {
    const size_t n = B.size();
    std::vector<int32_t> counts(n, 1);
    for (size_t k = 0; k < n; ++k) {
        std::vector<size_t> below;
        for (size_t i = k + 1; i < n; ++i)
            if (B[i][k]) below.push_back(i);
        counts[k] += int32_t(below.size());
        for (size_t a : below)
            for (size_t b : below) B[a][b] = true;
    }
    return counts;
}

CSCMatrix* randomLower(MatrixCommon& common, int32_t n, double density, unsigned seed,
                       std::vector<std::vector<bool>>& pattern) {
    std::mt19937 rng(seed);
    std::bernoulli_distribution keep(density);
    pattern.assign(size_t(n), std::vector<bool>(size_t(n), false));
    std::vector<Entry> entries;
    for (int32_t j = 0; j < n; ++j) {
        entries.push_back({j, j, 4.0});
        pattern[size_t(j)][size_t(j)] = true;
        for (int32_t i = j + 1; i < n; ++i)
            if (keep(rng)) {
                entries.push_back({i, j, -1.0});
                pattern[size_t(i)][size_t(j)] = pattern[size_t(j)][size_t(i)] = true;
            }
    }
    return buildMatrix(common, uint64_t(n), uint64_t(n), entries, -6);
}

TEST(QuarnCounts, DiagonalMatrix) {
    MatrixCommon common;
    std::vector<Entry> entries;
    for (int32_t j = 0; j < 7; ++j) entries.push_back({j, j, 1.0});
    auto A = own(buildMatrix(common, 7, 7, entries, -6), common);
    std::vector<int32_t> parent(7), post(7), counts(7), first(7), level(7);
    ASSERT_TRUE(analyzeOrdering(A.get(), ORDERING_NATURAL, nullptr, nullptr, 0, parent.data(), post.data(),
                                counts.data(), first.data(), level.data(), common));
    EXPECT_EQ(counts, std::vector<int32_t>(7, 1));
    EXPECT_EQ(parent, std::vector<int32_t>(7, -1));
    EXPECT_EQ(post, identityOrder(7));
    EXPECT_EQ(common.factorNnz, 7.0);
    EXPECT_EQ(common.flopCount, 7.0);
    EXPECT_EQ(common.matrixNnz, 7.0);
    // The workspace is back at rest: marks below the mark, heads -1.
    for (uint64_t i = 0; i < common.workRows; ++i) {
        EXPECT_LT(common.flag[i], common.mark);
        EXPECT_EQ(common.head[i], -1);
    }
}

TEST(QuarnCounts, TridiagonalNatural) {
    MatrixCommon common;
    std::vector<Entry> entries;
    for (int32_t j = 0; j < 10; ++j) {
        entries.push_back({j, j, 2.0});
        if (j + 1 < 10) entries.push_back({j + 1, j, -1.0});
    }
    auto A = own(buildMatrix(common, 10, 10, entries, -6), common);
    std::vector<int32_t> parent(10), post(10), counts(10), first(10), level(10);
    ASSERT_TRUE(analyzeOrdering(A.get(), ORDERING_NATURAL, nullptr, nullptr, 0, parent.data(), post.data(),
                                counts.data(), first.data(), level.data(), common));
    EXPECT_EQ(common.factorNnz, 19.0);
    EXPECT_EQ(common.flopCount, 9 * 4.0 + 1);
    EXPECT_EQ(common.matrixNnz, 19.0);
    for (int32_t j = 0; j < 9; ++j) EXPECT_EQ(parent[size_t(j)], j + 1);
    EXPECT_EQ(parent[9], -1);
    EXPECT_EQ(level[0], 9);
    EXPECT_EQ(first[9], 0);
    // Without counts only the tree and the postorder are computed.
    std::vector<int32_t> untouched(10, -7);
    ASSERT_TRUE(analyzeOrdering(A.get(), ORDERING_NATURAL, nullptr, nullptr, 0, parent.data(), post.data(), nullptr,
                                untouched.data(), untouched.data(), common));
    EXPECT_EQ(untouched, std::vector<int32_t>(10, -7));
}

TEST(QuarnCounts, RandomOrdersMatchElimination) {
    MatrixCommon common;
    std::mt19937 rng(3);
    for (unsigned seed = 0; seed < 12; ++seed) {
        std::vector<std::vector<bool>> pattern;
        const int32_t n = 25 + int32_t(seed);
        auto A = own(randomLower(common, n, 0.08, seed, pattern), common);
        std::vector<int32_t> order = identityOrder(uint64_t(n));
        std::shuffle(order.begin(), order.end(), rng);
        std::vector<std::vector<bool>> permuted(size_t(n), std::vector<bool>(static_cast<size_t>(n)));
        for (int32_t i = 0; i < n; ++i)
            for (int32_t j = 0; j < n; ++j) permuted[size_t(i)][size_t(j)] = pattern[size_t(order[size_t(i)])][size_t(order[size_t(j)])];
        const std::vector<int32_t> expected = bruteForceCounts(permuted);
        std::vector<int32_t> parent(static_cast<size_t>(n)), post(static_cast<size_t>(n)), counts(static_cast<size_t>(n)), first(static_cast<size_t>(n)), level(static_cast<size_t>(n));
        // Lower- and upper-stored forms of the same matrix give the same counts.
        auto Upper = own(transposeSparse(A.get(), 1, common), common);
        for (const CSCMatrix* M : {A.get(), Upper.get()}) {
            ASSERT_TRUE(analyzeOrdering(M, ORDERING_GIVEN, order.data(), nullptr, 0, parent.data(), post.data(),
                                        counts.data(), first.data(), level.data(), common));
            EXPECT_EQ(counts, expected) << seed;
            EXPECT_EQ(common.factorNnz, double(std::accumulate(expected.begin(), expected.end(), 0)));
        }
        // Row counts: the entries of each row of L.
        std::vector<int32_t> rowCounts(static_cast<size_t>(n));
        auto S = own(transposePermuted(A.get(), 0, order.data(), nullptr, 0, common), common);
        auto F = own(transposeSparse(S.get(), 0, common), common);
        ASSERT_TRUE(rowColCounts(F.get(), nullptr, 0, parent.data(), post.data(), rowCounts.data(), counts.data(),
                                 first.data(), level.data(), common));
        EXPECT_EQ(std::accumulate(rowCounts.begin(), rowCounts.end(), 0), std::accumulate(expected.begin(), expected.end(), 0));
    }
}

TEST(QuarnCounts, UnsymmetricCountsAreThoseOfAAt) {
    MatrixCommon common;
    std::mt19937 rng(5);
    std::bernoulli_distribution keep(0.12);
    const int32_t m = 20, n = 30;
    std::vector<Entry> entries;
    std::vector<std::vector<bool>> product(size_t(m), std::vector<bool>(size_t(m), false));
    std::vector<std::vector<int32_t>> columns(static_cast<size_t>(n));
    for (int32_t j = 0; j < n; ++j)
        for (int32_t i = 0; i < m; ++i)
            if (keep(rng)) {
                entries.push_back({i, j, 1.0});
                columns[size_t(j)].push_back(i);
            }
    const std::vector<int32_t> subset = {3, 0, 7, 12, 29, 18, 21, 5};
    for (int32_t i = 0; i < m; ++i) product[size_t(i)][size_t(i)] = true;
    for (int32_t j : subset)
        for (int32_t a : columns[size_t(j)])
            for (int32_t b : columns[size_t(j)]) product[size_t(a)][size_t(b)] = true;
    auto A = own(buildMatrix(common, uint64_t(m), uint64_t(n), entries, 0), common);
    std::vector<int32_t> parent(static_cast<size_t>(m)), post(static_cast<size_t>(m)), counts(static_cast<size_t>(m)), first(static_cast<size_t>(m)), level(static_cast<size_t>(m));
    ASSERT_TRUE(analyzeOrdering(A.get(), ORDERING_NATURAL, nullptr, subset.data(), subset.size(), parent.data(),
                                post.data(), counts.data(), first.data(), level.data(), common));
    EXPECT_EQ(counts, bruteForceCounts(product));
    // A repeated subset entry is refused.
    const std::vector<int32_t> repeated = {3, 3};
    EXPECT_FALSE(analyzeOrdering(A.get(), ORDERING_NATURAL, nullptr, repeated.data(), repeated.size(), parent.data(),
                                 post.data(), counts.data(), first.data(), level.data(), common));
    EXPECT_LT(common.status, 0);
}

TEST(QuarnCounts, TreesAndPostorders) {
    MatrixCommon common;
    // Two trees: 4 <- {1, 3}, 3 <- {0}; 5 <- {2}.
    const std::vector<int32_t> parent = {3, 4, 5, 4, -1, -1};
    std::vector<int32_t> post(6);
    ASSERT_EQ(postorderTree(parent.data(), 6, nullptr, post.data(), common), 6);
    EXPECT_EQ(post, (std::vector<int32_t>{1, 0, 3, 4, 2, 5}));  // the tree of root 4 first
    // Weights: the heaviest child last; negative counts as 0, beyond n - 1 as n - 1.
    const std::vector<int32_t> weight = {-5, 100, 0, 2, 0, 0};
    ASSERT_EQ(postorderTree(parent.data(), 6, weight.data(), post.data(), common), 6);
    EXPECT_EQ(post, (std::vector<int32_t>{0, 3, 1, 4, 2, 5}));
    const std::vector<int32_t> equal = {-3, -3, -3, -3, -3, -3};
    ASSERT_EQ(postorderTree(parent.data(), 6, equal.data(), post.data(), common), 6);
    EXPECT_EQ(post, (std::vector<int32_t>{1, 0, 3, 4, 2, 5}));
    // A node under an invalid parent is not numbered, nor are its descendants.
    const std::vector<int32_t> broken = {3, 4, 5, 9, -1, -1};
    EXPECT_EQ(postorderTree(broken.data(), 6, nullptr, post.data(), common), 4);  // 1, 4, 2, 5
    for (uint64_t i = 0; i < 6; ++i) EXPECT_EQ(common.head[i], -1);
}

TEST(QuarnCounts, EliminationTreeNeedsUpperOrUnsymmetric) {
    MatrixCommon common;
    auto A = own(buildMatrix(common, 3, 3, {{0, 0, 1}, {2, 0, 1}, {1, 1, 1}, {2, 2, 1}}, -6), common);
    std::vector<int32_t> parent(3, 5);
    common.status = 0;
    EXPECT_FALSE(eliminationTree(A.get(), parent.data(), common));
    auto Upper = own(transposeSparse(A.get(), 0, common), common);
    ASSERT_TRUE(eliminationTree(Upper.get(), parent.data(), common));
    EXPECT_EQ(parent, (std::vector<int32_t>{2, -1, -1}));
    // The column tree of an unsymmetric matrix: columns 0 and 2 share row 0.
    auto U = own(buildMatrix(common, 2, 3, {{0, 0, 1}, {1, 1, 1}, {0, 2, 1}}, 0), common);
    ASSERT_TRUE(eliminationTree(U.get(), parent.data(), common));
    EXPECT_EQ(parent, (std::vector<int32_t>{2, -1, -1}));
    // Counts refuse an upper-stored matrix and an inconsistent tree.
    std::vector<int32_t> post = {0, 1, 2}, counts(3), first(3), level(3);
    EXPECT_FALSE(rowColCounts(Upper.get(), nullptr, 0, parent.data(), post.data(), nullptr, counts.data(),
                              first.data(), level.data(), common));
    const std::vector<int32_t> cyclic = {1, 0, -1};
    EXPECT_FALSE(rowColCounts(A.get(), nullptr, 0, cyclic.data(), post.data(), nullptr, counts.data(), first.data(),
                              level.data(), common));
}

}  // namespace
