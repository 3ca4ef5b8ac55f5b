#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdlib>
#include <random>
#include <set>
#include <thread>

#include "core/AbandonableCall.h"
#include "supernodal/Kolm.h"
#include "supernodal/KolmStop.h"
#include "supernodal/SidTestSupport.h"
#include "supernodal/SpdFactorTestSupport.h"
#include "supernodal/ordering/Ordering.h"

using namespace Tarvo::Kolm;
using kolmtest::Lower;

namespace {

struct Ordered {
    std::vector<int32_t> perm;
    KOLM_ORDER_INFO info;
};

// Orders a 1-based lower triangle through the entry with 1-based input (and output unless
// asked otherwise).
Ordered order(int method, const Lower& a, int minWorkspace = 0, int treeOption = 1,
              bool oneBasedOut = true) {
    KOLM_ORDER_OPTIONS o;
    KOLM_ORDER_DEFAULT_OPTIONS(&o);
    o.one_based_in = 1;
    o.one_based_out = oneBasedOut ? 1 : 0;
    o.min_workspace = minWorkspace;
    o.tree_option = treeOption;
    Ordered r{std::vector<int32_t>(size_t(std::max(a.n, 1)), -9), {}};
    KOLM_ORDER(method, a.n, a.colptr.data(), a.rowind.data(), r.perm.data(), &o, &r.info);
    return r;
}

// A permutation of base..base+n-1 up to the signs of the entries.
bool isPermutation(const std::vector<int32_t>& p, int base) {
    std::vector<char> seen(p.size(), 0);
    for (int32_t v : p) {
        const int64_t i = std::abs(int64_t(v)) - base;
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

// Entries of L (diagonal included) of the elimination in the order of positions |perm|,
// counted by eliminating the graph vertex by vertex.
int64_t bruteForceFill(const Lower& a, const std::vector<int32_t>& perm) {
    const int n = a.n;
    std::vector<std::set<int>> adj(size_t(n) + 1);
    for (int j = 1; j <= n; ++j)
        for (int k = a.colptr[size_t(j - 1)]; k < a.colptr[size_t(j)]; ++k) {
            const int i = a.rowind[size_t(k - 1)];
            if (i == j) continue;
            const int pi = std::abs(perm[size_t(i - 1)]), pj = std::abs(perm[size_t(j - 1)]);
            adj[size_t(pi)].insert(pj);
            adj[size_t(pj)].insert(pi);
        }
    int64_t fill = 0;
    for (int k = 1; k <= n; ++k) {
        std::vector<int> later;
        for (int v : adj[size_t(k)])
            if (v > k) later.push_back(v);
        fill += int64_t(later.size()) + 1;
        for (size_t x = 0; x < later.size(); ++x)
            for (size_t y = x + 1; y < later.size(); ++y) {
                adj[size_t(later[x])].insert(later[y]);
                adj[size_t(later[y])].insert(later[x]);
            }
    }
    return fill;
}

// [[H, A'], [A, 0]] with the (2,2) block structurally empty.
Lower kktWithoutLowerDiagonal(int nh, int m, unsigned seed) {
    const Lower k = kolmtest::randomKkt(nh, m, seed);
    std::map<std::pair<int, int>, double> e;
    for (int j = 1; j <= k.n; ++j)
        for (int q = k.colptr[size_t(j - 1)]; q < k.colptr[size_t(j)]; ++q) {
            const int i = k.rowind[size_t(q - 1)];
            if (i == j && i > nh) continue;
            e[{i, j}] = k.values[size_t(q - 1)];
        }
    return kolmtest::fromEntries(k.n, e);
}

Lower withoutDiagonal(const Lower& a) {
    std::map<std::pair<int, int>, double> e;
    for (int j = 1; j <= a.n; ++j)
        for (int q = a.colptr[size_t(j - 1)]; q < a.colptr[size_t(j)]; ++q)
            if (a.rowind[size_t(q - 1)] != j) e[{a.rowind[size_t(q - 1)], j}] = 1.0;
    return kolmtest::fromEntries(a.n, e);
}

// Negative positions come as disjoint consecutive pairs (k, k+1).
bool negativesArePairs(const std::vector<int32_t>& perm) {
    std::vector<int32_t> neg;
    for (int32_t p : perm)
        if (p < 0) neg.push_back(-p);
    std::sort(neg.begin(), neg.end());
    if (neg.size() % 2) return false;
    for (size_t i = 0; i < neg.size(); i += 2)
        if (neg[i + 1] != neg[i] + 1) return false;
    return true;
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

// METIS cannot be interrupted: under a stop probe it runs on a thread of its own and the caller
// stops waiting as soon as the probe answers true (Ctrl-C during an interior run's ordering),
// leaving the abandoned call to end by itself. A probe that never answers true changes nothing.
TEST(KolmOrdering, NestedDissectionStopsWaitingWhenTheProbeAsks) {
    const Lower grid = kolmtest::laplacian(200, 200);  // some tens of milliseconds of METIS
    const Ordered plain = order(5, grid);
    ASSERT_EQ(plain.info.flag, 0);
    struct Probe {
        std::atomic<int> calls{0};
        int trueFrom;  // the call from which on it answers true
    };
    const StopProbe ask = [](const void* c) {
        auto* p = static_cast<Probe*>(const_cast<void*>(c));
        return ++p->calls >= p->trueFrom;
    };
    {
        Probe never{{0}, INT_MAX};
        const ScopedStopProbe scope(ask, &never);
        const Ordered r = order(5, grid);
        EXPECT_EQ(r.info.flag, 0);
        EXPECT_EQ(r.perm, plain.perm);
        EXPECT_GT(never.calls.load(), 1);  // polled while METIS ran
    }
    const struct {
        int trueFrom, calls;
    } stops[] = {{1, 1}, {2, 2}};  // before METIS starts; once it runs
    for (const auto& stop : stops) {
        Probe probe{{0}, stop.trueFrom};
        const ScopedStopProbe scope(ask, &probe);
        EXPECT_EQ(order(5, grid).info.flag, kKolmStopped) << stop.trueFrom;
        EXPECT_EQ(probe.calls.load(), stop.calls);
    }
    // The abandoned call lets go of METIS when it ends: the next order is the same again.
    EXPECT_EQ(order(5, grid).perm, plain.perm);
}

// Without a thread to be had (the system refuses thread creation under a memory limit), an
// ordering under a stop probe runs on the caller to its end and gives the same order.
TEST(KolmOrdering, NestedDissectionRunsOnTheCallerWhenNoThreadStarts) {
    const Lower grid = kolmtest::laplacian(200, 200);
    const Ordered plain = order(5, grid);
    ASSERT_EQ(plain.info.flag, 0);
    std::atomic<int> calls{0};
    const ScopedStopProbe scope(
        [](const void* c) { return ++*static_cast<std::atomic<int>*>(const_cast<void*>(c)) > 1000000; }, &calls);
    Tarvo::injectThreadStartFailures(1);
    const Ordered r = order(5, grid);
    Tarvo::injectThreadStartFailures(0);
    EXPECT_EQ(r.info.flag, 0);
    EXPECT_EQ(r.perm, plain.perm);
    EXPECT_EQ(calls.load(), 1);  // asked before the start only: no thread polled it
}

// A short ordering runs on the caller under a probe too (the probe is never asked): a thread's
// start and hand-overs would cost a small run more than the ordering's own milliseconds.
TEST(KolmOrdering, ShortNestedDissectionRunsOnTheCaller) {
    const Lower block = kolmtest::dense(160);  // 25440 adjacency entries, a few milliseconds
    const Ordered plain = order(5, block);
    ASSERT_EQ(plain.info.flag, 0);
    std::atomic<int> calls{0};
    const ScopedStopProbe scope(
        [](const void* c) { return ++*static_cast<std::atomic<int>*>(const_cast<void*>(c)) > 0; }, &calls);
    const Ordered r = order(5, block);
    EXPECT_EQ(r.info.flag, 0);
    EXPECT_EQ(r.perm, plain.perm);
    EXPECT_EQ(calls.load(), 0);
}

TEST(KolmMinimumDegree, DiagonalOnlyPatternIsOrderedBackwards) {
    std::map<std::pair<int, int>, double> d;
    for (int i = 1; i <= 7; ++i) d[{i, i}] = 1.0;
    const Ordered r = order(2, kolmtest::fromEntries(7, d));
    ASSERT_EQ(r.info.flag, 0);
    EXPECT_EQ(r.perm, (std::vector<int32_t>{7, 6, 5, 4, 3, 2, 1}));
    EXPECT_EQ(r.info.num_singular, -1);
    EXPECT_EQ(r.info.workspace_len, 0);
}

TEST(KolmMinimumDegree, TreeOrderSiblingsAndMergedVariables) {
    // Parent 4 with children 3, 2, 1 in list order (decreasing number).
    struct Case {
        std::vector<int32_t> nv;
        std::vector<int32_t> perm;
    };
    for (const Case& c : {Case{{4, 3, 5, 9}, {2, 1, 3, 4}}, Case{{3, 4, 5, 9}, {2, 1, 3, 4}}}) {
        std::vector<int32_t> lptr{-4, -4, -4, 0}, nv = c.nv, perm(4, 0);
        KOLM_ORDER_INFO info = defaultOrderInfo();
        KOLM_ORD_TREE_ORDER(4, lptr.data(), nv.data(), perm.data(), 1, info);
        EXPECT_EQ(info.flag, 0);
        EXPECT_EQ(perm, c.perm);
    }
    // nv 5, 3, 4 end 3, 4, 5 (variables 2, 1, 3); 5, 4, 3 end 4, 3, 5 (variables 2, 1, 3).
    // A principal 8 with merged variables 7 and 4 takes k, then 7 k+1, 4 k+2.
    std::vector<int32_t> lptr{0, 0, 0, -8, 0, 0, -8, 0}, nv{1, 1, 1, 0, 1, 1, 0, 3}, perm(8, 0);
    KOLM_ORDER_INFO info = defaultOrderInfo();
    KOLM_ORD_TREE_ORDER(8, lptr.data(), nv.data(), perm.data(), 1, info);
    EXPECT_EQ(perm[7], 1);
    EXPECT_EQ(perm[6], 2);
    EXPECT_EQ(perm[3], 3);
    EXPECT_EQ(perm, (std::vector<int32_t>{8, 7, 6, 3, 5, 4, 2, 1}));
}

TEST(KolmMinimumDegree, FullRowJoinsTheRootAndIsOrderedInTheLastBlock) {
    // Row 6 adjacent to everything, plus a path 1-2-3-4-5 and 7-8-9-10.
    std::map<std::pair<int, int>, double> e;
    const int n = 10;
    for (int i = 1; i <= n; ++i) e[{i, i}] = 1.0;
    for (int i = 1; i <= n; ++i)
        if (i != 6) e[{std::max(i, 6), std::min(i, 6)}] = 1.0;
    for (int i = 1; i < 5; ++i) e[{i + 1, i}] = 1.0;
    for (int i = 7; i < 10; ++i) e[{i + 1, i}] = 1.0;
    const Lower a = kolmtest::fromEntries(n, e);
    const Ordered r = order(2, a);
    ASSERT_EQ(r.info.flag, 0);
    ASSERT_TRUE(isPermutation(r.perm, 1));
    EXPECT_GE(r.info.num_dense, 1);
    EXPECT_EQ(r.info.num_singular, -1);
    EXPECT_EQ(r.info.workspace_len, 0);
    // The root supervariable takes the last positions: the full row is its principal, the
    // variables left at the end follow it.
    // Here variables 2 and 1 are the last two left and join it after the full row.
    EXPECT_EQ(r.perm[5], n - 2);
    EXPECT_EQ(r.perm[1], n - 1);
    EXPECT_EQ(r.perm[0], n);
}

TEST(KolmMinimumDegree, GridOrderIsTheSameWithAndWithoutCompressions) {
    const Lower grid = kolmtest::laplacian(30, 30);
    const int64_t L = grid.n + 2 * int64_t(grid.nnz()) + 1;
    const Ordered tight = order(2, grid);
    const Ordered roomy = order(2, grid, int(10 * L));
    ASSERT_EQ(tight.info.flag, 0);
    ASSERT_EQ(roomy.info.flag, 0);
    EXPECT_GT(tight.info.num_compress, 0);
    EXPECT_EQ(roomy.info.num_compress, 0);
    EXPECT_EQ(tight.perm, roomy.perm);
    ASSERT_TRUE(isPermutation(tight.perm, 1));
    // Fill: far below the natural order and near approximate minimum degree.
    const int64_t md = bruteForceFill(grid, tight.perm);
    EXPECT_LT(md, bruteForceFill(grid, kolmtest::identityPerm(grid.n)) / 2);
    EXPECT_LT(double(md), 1.3 * double(bruteForceFill(grid, order(1, grid).perm)));
}

TEST(KolmMinimumDegree, RandomPatternsGiveValidLowFillOrders) {
    for (unsigned seed : {1u, 2u, 3u}) {
        const Lower a = kolmtest::randomBBt(200, 150, 3, seed);
        const Ordered r = order(2, a);
        ASSERT_EQ(r.info.flag, 0) << seed;
        ASSERT_TRUE(isPermutation(r.perm, 1)) << seed;
        EXPECT_LT(double(bruteForceFill(a, r.perm)), 1.5 * double(bruteForceFill(a, order(1, a).perm)))
            << seed;
    }
}

TEST(KolmPivotPairs, KktPatternGivesPairedNegativePositions) {
    for (unsigned seed : {1u, 2u, 3u}) {
        const Lower a = kktWithoutLowerDiagonal(60, 25, seed);
        const Ordered r = order(4, a);
        ASSERT_EQ(r.info.flag, 0) << seed;
        ASSERT_TRUE(isPermutation(r.perm, 1)) << seed;
        EXPECT_TRUE(negativesArePairs(r.perm)) << seed;
        EXPECT_TRUE(std::any_of(r.perm.begin(), r.perm.end(), [](int32_t p) { return p < 0; }));
        EXPECT_EQ(r.info.num_singular, 0);
        EXPECT_EQ(r.info.num_dense, -1);
        EXPECT_GE(r.info.workspace_len, a.n + 4 * int64_t(a.nnz()));
        EXPECT_LT(bruteForceFill(a, r.perm), bruteForceFill(a, kolmtest::identityPerm(a.n)));
        // 0-based output drops the marks.
        const Ordered z = order(4, a, 0, 1, false);
        for (int i = 0; i < a.n; ++i) EXPECT_EQ(z.perm[size_t(i)], std::abs(r.perm[size_t(i)]) - 1);
    }
}

TEST(KolmPivotPairs, MissingDiagonalAndEmptyVariables) {
    const Lower nodiag = withoutDiagonal(kolmtest::zeroDiagonal(20, 4));
    const Ordered r = order(4, nodiag);
    EXPECT_EQ(r.info.flag, 1);
    ASSERT_TRUE(isPermutation(r.perm, 1));
    EXPECT_TRUE(negativesArePairs(r.perm));

    // Variable 5 without entries: one structurally singular variable.
    std::map<std::pair<int, int>, double> e{{{1, 1}, 1.0}, {{2, 1}, 1.0}, {{2, 2}, 1.0},
                                            {{3, 2}, 1.0}, {{3, 3}, 1.0}, {{4, 3}, 1.0},
                                            {{4, 4}, 1.0}};
    const Ordered s = order(4, kolmtest::fromEntries(5, e));
    EXPECT_EQ(s.info.flag, 2);
    EXPECT_EQ(s.info.num_singular, 1);
    EXPECT_TRUE(isPermutation(s.perm, 1));
    // A zero-diagonal pair and an empty variable 3.
    std::map<std::pair<int, int>, double> f{{{2, 1}, 1.0}};
    const Ordered t = order(4, kolmtest::fromEntries(3, f));
    EXPECT_EQ(t.info.flag, 3);
    EXPECT_EQ(t.info.num_singular, 1);
    EXPECT_TRUE(isPermutation(t.perm, 1));
}

TEST(KolmPivotPairs, OxoPairOfTwoVariables) {
    const Lower a = kolmtest::fromEntries(2, {{{2, 1}, 1.0}});
    const Ordered r = order(4, a);
    EXPECT_EQ(r.info.flag, 1);
    EXPECT_EQ(r.perm, (std::vector<int32_t>{-2, -1}));
}

TEST(KolmPivotPairs, TreeOptionMergesSmallChildren) {
    // Root 5 (size 1) with children 4 (size 1, a leaf) and 3 (size 3) whose child is 2;
    // variable 1 is merged into 2. No pair fails or passes condensation except by option.
    auto run = [](int32_t treeOption) {
        std::vector<int32_t> plink{-2, -3, -5, -5, 0}, pdeg{1, 3, 7, 2, 9}, svsize{0, 1, 3, 1, 1};
        std::vector<int32_t> perm(5, 0);
        KOLM_ORDER_INFO info = defaultOrderInfo();
        KOLM_ORD_PAIR_TREE_ORDER(5, plink.data(), pdeg.data(), svsize.data(), perm.data(), treeOption,
                                 info);
        EXPECT_EQ(info.flag, 0);
        return perm;
    };
    // Without the option: 4, then 3's subtree (1 merged into 2, then 2, 3), then 5.
    EXPECT_EQ(run(1), (std::vector<int32_t>{2, 3, 4, 1, 5}));
    // With it, 4 joins 5 and is numbered after 5's remaining subtree, just before 5.
    EXPECT_EQ(run(3), (std::vector<int32_t>{1, 2, 3, 4, 5}));
}

TEST(KolmPivotPairs, ResizeKeepsEntriesAndFailedGrowthIsAnAllocationFailure) {
    KArray<int32_t> a;
    ASSERT_EQ(a.allocate(4), 0);
    for (int i = 1; i <= 4; ++i) a[i] = 10 * i;
    int64_t wanted = 9;
    int32_t status[3];
    KOLM_RESIZE_INT_ARRAY(a, 4, wanted, status);
    EXPECT_EQ(status[0], 0);
    ASSERT_EQ(a.size(), 9);
    for (int i = 1; i <= 4; ++i) EXPECT_EQ(a[i], 10 * i);
    int64_t bad = -1;
    KOLM_RESIZE_INT_ARRAY(a, 9, bad, status);
    EXPECT_LT(status[0], -12);
    // The new length cannot be had: restored at the present length.
    injectAllocationFailure(2);
    wanted = 20;
    KOLM_RESIZE_INT_ARRAY(a, 9, wanted, status);
    EXPECT_EQ(status[0], 1);
    EXPECT_EQ(wanted, 9);
    ASSERT_EQ(a.size(), 9);
    for (int i = 1; i <= 4; ++i) EXPECT_EQ(a[i], 10 * i);

    // The pass on storage that must grow: success, and -1 when growing fails.
    const Lower k = kktWithoutLowerDiagonal(40, 15, 5);
    for (int64_t failAt : {0, 8, 9}) {
        KArray<int32_t> lptr, lstore, svsize, pdeg, plink;
        int32_t ndiag = 0;
        ASSERT_EQ(lptr.allocate(k.n + 1) | svsize.allocate(k.n) | pdeg.allocate(k.n) |
                      plink.allocate(k.n) | lstore.allocate(2 * int64_t(k.nnz()) + k.n),
                  0);
        KOLM_ORD_BUILD_LISTS(k.n, k.colptr.data(), k.rowind.data(), lptr.at(1), lstore.at(1), 0,
                             &ndiag, svsize.at(1));
        int32_t lfree = lptr[k.n + 1];
        int64_t len = lfree + 2;
        KOLM_ORDER_INFO info = defaultOrderInfo();
        injectAllocationFailure(failAt);
        KOLM_ORD_PIVOT_PAIRS(k.n, lptr.at(1), lstore, len, lfree, 10, pdeg.at(1), svsize.at(1),
                             plink.at(1), info);
        injectAllocationFailure(0);
        if (failAt == 0) {
            EXPECT_EQ(info.flag, 0);
            EXPECT_GT(len, int64_t(lfree) - 1);
        } else {
            EXPECT_EQ(info.flag, -1) << failAt;
            EXPECT_EQ(info.stat, kAllocFailed) << failAt;
        }
    }
}

TEST(KolmOrderingMethods, RandomSmallPatternsGiveValidOrders) {
    std::mt19937 rng(11);
    for (int trial = 0; trial < 300; ++trial) {
        const int n = 2 + int(rng() % 40);
        const double density = 0.02 + 0.3 * double(rng() % 100) / 100.0;
        const double diagShare = double(rng() % 3) / 2.0;  // 0, 0.5 or 1
        std::map<std::pair<int, int>, double> e;
        std::uniform_real_distribution<double> u(0.0, 1.0);
        for (int j = 1; j <= n; ++j) {
            if (u(rng) < diagShare) e[{j, j}] = 1.0;
            for (int i = j + 1; i <= n; ++i)
                if (u(rng) < density) e[{i, j}] = 1.0;
        }
        e[{n, 1}] = 1.0;
        const Lower a = kolmtest::fromEntries(n, e);
        for (int method : {2, 4}) {
            const Ordered r = order(method, a, 0, 1 + trial % 4);
            ASSERT_GE(r.info.flag, 0) << trial << " " << method;
            ASSERT_TRUE(isPermutation(r.perm, 1)) << trial << " " << method;
            if (method == 4) {
                ASSERT_TRUE(negativesArePairs(r.perm)) << trial;
            }
        }
    }
}

// With every diagonal present only 1x1 pivots exist: a minimum-degree order whose fill
// is close to approximate minimum degree (this caught degrees kept short above the
// exact threshold, and merged variables read as second members of pairs).
TEST(KolmPivotPairs, FullDiagonalMakesItAMinimumDegreeOrder) {
    for (const Lower& a : {kolmtest::laplacian(20, 20), kolmtest::randomBBt(200, 150, 3, 4)}) {
        const Ordered r = order(4, a);
        ASSERT_EQ(r.info.flag, 0);
        EXPECT_TRUE(std::all_of(r.perm.begin(), r.perm.end(), [](int32_t p) { return p > 0; }));
        const int64_t f4 = bruteForceFill(a, r.perm), f1 = bruteForceFill(a, order(1, a).perm);
        EXPECT_LT(double(f4), 1.3 * double(f1));
    }
}

TEST(KolmMinimumDegree, FullStorageGrowsInsteadOfBeingOverrun) {
  for (const Lower& a : {kolmtest::dense(6), kolmtest::randomBBt(150, 120, 3, 9), kolmtest::laplacian(5, 5)}) {
    auto run = [&](int64_t extra, int64_t& finalLen, int32_t& compressions) {
        KArray<int32_t> lptr, lstore, nv;
        EXPECT_EQ(lptr.allocate(a.n + 1) | nv.allocate(a.n) | lstore.allocate(2 * int64_t(a.nnz()) + a.n + extra), 0);
        KOLM_ORD_BUILD_LISTS(a.n, a.colptr.data(), a.rowind.data(), lptr.at(1), lstore.at(1), -1);
        for (int i = 1; i <= a.n; ++i)
            if (lstore[lptr[i]] == 0) lptr[i] = 0;
        int32_t lfree = lptr[a.n + 1];
        // Storage that holds the lists and barely more.
        finalLen = extra < 0 ? int64_t(lfree) : lstore.size();
        const int64_t initialLen = finalLen;
        KOLM_ORDER_INFO info = defaultOrderInfo();
        int32_t ncompress = 0;
        KOLM_ORD_MINIMUM_DEGREE(a.n, lptr.at(1), lstore, finalLen, lfree, nv.at(1), INT32_MAX, ncompress,
                                1.0, info);
        EXPECT_EQ(info.flag, 0);
        // Dense and grid patterns need more than their lists' words at some step.
        if (extra < 0 && a.n < 100) {
            EXPECT_GT(finalLen, initialLen);
        }
        compressions = ncompress;
        for (int i = 1; i <= a.n; ++i)
            if (nv[i] == 0) {
                int j = i;
                while (nv[j] == 0) j = -lptr[j];
                lptr[i] = -j;
            }
        std::vector<int32_t> perm(size_t(a.n));
        KOLM_ORD_TREE_ORDER(a.n, lptr.at(1), nv.at(1), perm.data(), 1, info);
        return perm;
    };
    int64_t tightLen = 0, roomyLen = 0;
    int32_t tightCompressions = 0, roomyCompressions = 0;
    const std::vector<int32_t> tight = run(-1, tightLen, tightCompressions);
    const std::vector<int32_t> roomy = run(100000, roomyLen, roomyCompressions);
    EXPECT_GT(tightCompressions, 0);
    EXPECT_EQ(roomyCompressions, 0);
    EXPECT_EQ(tight, roomy);
    EXPECT_TRUE(isPermutation(tight, 1));
  }
}
