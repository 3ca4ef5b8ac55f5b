#include <gtest/gtest.h>

#include <set>
#include <thread>

#include "supernodal/Kolm.h"
#include "supernodal/SpdFactorTestSupport.h"
#include "supernodal/ordering/Ordering.h"

using namespace Tarvo::Kolm;
using kolmtest::Lower;

namespace {

struct Ordered {
    std::vector<int32_t> perm;
    KOLM_ORDER_INFO info;
};

// Orders a 1-based lower triangle through the entry with 1-based input and output.
Ordered order(int method, const Lower& a, int minWorkspace = 0) {
    KOLM_ORDER_OPTIONS o;
    KOLM_ORDER_DEFAULT_OPTIONS(&o);
    o.one_based_in = o.one_based_out = 1;
    o.min_workspace = minWorkspace;
    Ordered r{std::vector<int32_t>(size_t(std::max(a.n, 1)), -9), {}};
    KOLM_ORDER(method, a.n, a.colptr.data(), a.rowind.data(), r.perm.data(), &o, &r.info);
    return r;
}

bool isPermutation(const std::vector<int32_t>& p, int base) {
    std::vector<char> seen(p.size(), 0);
    for (int32_t v : p) {
        const int64_t i = int64_t(v) - base;
        if (i < 0 || i >= int64_t(p.size()) || seen[size_t(i)]) return false;
        seen[size_t(i)] = 1;
    }
    return true;
}

// A star: vertex 1 joined to every other vertex.
Lower star(int n) {
    std::map<std::pair<int, int>, double> e;
    for (int i = 1; i <= n; ++i) e[{i, i}] = 1.0;
    for (int i = 2; i <= n; ++i) e[{i, 1}] = 1.0;
    return kolmtest::fromEntries(n, e);
}

// Entries of the exact factor (no amalgamation) for the order perm.
int64_t factorEntries(const Lower& a, const std::vector<int32_t>& perm) {
    SPD_OPTIONS_STRUCT exact;
    exact.amalg_method = 0;
    kolmtest::SpdModule m;
    EXPECT_TRUE(m.analyse(a, exact, perm));
    return m.info.nnz_factor;
}

}  // namespace

TEST(KolmOrdering, OrderOneAndEmptyOrdersForEveryMethod) {
    const Lower one = kolmtest::fromEntries(1, {{{1, 1}, 1.0}});
    for (int method : {1, 2, 4, 5, 7}) {
        const Ordered r = order(method, one);
        EXPECT_EQ(r.info.flag, 0) << method;
        EXPECT_EQ(r.perm[0], 1) << method;
        // 0-based in and out.
        const int32_t colptr[2] = {0, 1}, rowind[1] = {0};
        int32_t perm = -9;
        KOLM_ORDER_INFO info;
        KOLM_ORDER(method, 1, colptr, rowind, &perm, nullptr, &info);
        EXPECT_EQ(perm, 0);
        EXPECT_EQ(info.flag, 0);
    }
    for (int n : {0, -4}) {
        int32_t perm = -9;
        KOLM_ORDER_INFO info;
        KOLM_ORDER(1, n, nullptr, nullptr, &perm, nullptr, &info);
        EXPECT_EQ(info.flag, -3);
        EXPECT_EQ(perm, -9);
    }
}

TEST(KolmOrdering, UnavailableMethodsAndBadIndicesAreRefused) {
    const Lower grid = kolmtest::laplacian(4, 4);
    for (int method : {0, 3, 6, -1})
        EXPECT_EQ(order(method, grid).info.flag, kOrderMethodUnavailable) << method;
    Lower bad = grid;
    bad.rowind[3] = 17;
    EXPECT_EQ(order(1, bad).info.flag, kOrderInvalidInput);
    bad.rowind[3] = 0;
    EXPECT_EQ(order(5, bad).info.flag, kOrderInvalidInput);
}

TEST(KolmOrdering, ApproxMinDegreeFindsTheDenseRowOfALargeStarOnly) {
    const Ordered big = order(1, star(94));
    ASSERT_EQ(big.info.flag, 0);
    EXPECT_EQ(big.info.num_dense, 1);
    EXPECT_EQ(big.perm[0], 94);
    for (int i = 2; i <= 94; ++i) EXPECT_EQ(big.perm[size_t(i) - 1], i - 1);
    EXPECT_EQ(big.info.num_singular, -1);
    EXPECT_EQ(big.info.workspace_len, 94 + 2 * (93 + 94 + 1));

    const Ordered small = order(1, star(93));
    ASSERT_EQ(small.info.flag, 0);
    EXPECT_EQ(small.info.num_dense, 0);
    EXPECT_TRUE(isPermutation(small.perm, 1));
}

TEST(KolmOrdering, ApproxMinDegreeShapes) {
    // No off-diagonal entries: the identity.
    std::map<std::pair<int, int>, double> d;
    for (int i = 1; i <= 9; ++i) d[{i, i}] = 1.0;
    EXPECT_EQ(order(1, kolmtest::fromEntries(9, d)).perm, kolmtest::identityPerm(9));

    // Two indistinguishable vertices (same closed neighbourhood) take consecutive positions.
    const Lower twins = kolmtest::fromEntries(
        6, {{{1, 1}, 1.0}, {{2, 1}, 1.0}, {{3, 1}, 1.0}, {{3, 2}, 1.0}, {{2, 2}, 1.0}, {{3, 3}, 1.0},
            {{4, 3}, 1.0}, {{4, 2}, 1.0}, {{4, 4}, 1.0}, {{5, 4}, 1.0}, {{5, 5}, 1.0}, {{6, 5}, 1.0},
            {{6, 6}, 1.0}});
    const Ordered t = order(1, twins);
    ASSERT_TRUE(isPermutation(t.perm, 1));
    EXPECT_EQ(std::abs(t.perm[1] - t.perm[2]), 1);

    // Fill on a grid: far below the natural order.
    const Lower grid = kolmtest::laplacian(30, 30);
    const Ordered amd = order(1, grid);
    ASSERT_TRUE(isPermutation(amd.perm, 1));
    EXPECT_LT(factorEntries(grid, amd.perm), factorEntries(grid, kolmtest::identityPerm(900)) / 2);
}

TEST(KolmOrdering, CompressingTheWorkspaceDoesNotChangeTheOrder) {
    for (unsigned seed : {1u, 2u, 3u}) {
        const Lower a = kolmtest::randomBBt(300, 200, 4, seed);
        std::vector<std::vector<int32_t>> results;
        std::vector<int32_t> compressions;
        for (bool tight : {false, true}) {
            std::vector<int32_t> xadj(size_t(a.n) + 1), adj(size_t(2 * a.nnz()) + 1);
            KOLM_ORD_BUILD_GRAPH(a.n, a.colptr.data(), a.rowind.data(), xadj.data(), adj.data());
            const int32_t used = xadj[size_t(a.n)] - 1;
            const int64_t iwlen = tight ? int64_t(used) + a.n + 1 : 4 * int64_t(used) + a.n;
            std::vector<int32_t> iw(static_cast<size_t>(iwlen)), len(static_cast<size_t>(a.n)),
                perm(static_cast<size_t>(a.n));
            std::copy(adj.begin(), adj.begin() + used, iw.begin());
            for (int i = 0; i < a.n; ++i) len[size_t(i)] = xadj[size_t(i) + 1] - xadj[size_t(i)];
            int32_t pfree = used + 1;
            const int32_t control[10] = {6, 6, -1, 1, INT32_MAX, 0, 0, 0, 0, 0};
            KOLM_ORDER_INFO info = defaultOrderInfo();
            KOLM_ORD_APPROX_MIN_DEGREE(a.n, iwlen, xadj.data(), pfree, len.data(), iw.data(),
                                       perm.data(), control, info);
            ASSERT_TRUE(isPermutation(perm, 1));
            results.push_back(perm);
            compressions.push_back(info.num_compress);
        }
        EXPECT_EQ(compressions[0], 0);
        EXPECT_GT(compressions[1], 0);
        EXPECT_EQ(results[0], results[1]) << seed;
    }
}

TEST(KolmOrdering, NestedDissectionIsRepeatableAndSafeInConcurrentThreads) {
    EXPECT_TRUE(KOLM_ORD_METIS_SELF_TEST());
    const Lower grid = kolmtest::laplacian(20, 20);
    const Ordered nd = order(5, grid);
    ASSERT_EQ(nd.info.flag, 0);
    ASSERT_TRUE(isPermutation(nd.perm, 1));
    EXPECT_EQ(nd.info.num_dense, -1);
    EXPECT_EQ(nd.info.workspace_len, 2 * grid.nnz());
    EXPECT_EQ(order(5, grid, 100000).info.workspace_len, 100000);
    EXPECT_EQ(order(5, grid).perm, nd.perm);
    const Ordered amd = order(1, grid);

    std::vector<std::vector<int32_t>> results(8);
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&, t] { results[size_t(t)] = order(t % 2 ? 5 : 1, grid).perm; });
    for (std::thread& th : threads) th.join();
    for (int t = 0; t < 8; ++t) EXPECT_TRUE(results[size_t(t)] == (t % 2 ? nd.perm : amd.perm)) << t;
}
