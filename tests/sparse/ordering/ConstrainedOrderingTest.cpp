#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "../FactorTestUtil.h"

namespace {

using namespace quarn_test;

bool isPermutation(const std::vector<int32_t>& p) {
    std::vector<int32_t> s = p;
    std::sort(s.begin(), s.end());
    for (size_t k = 0; k < s.size(); ++k)
        if (s[k] != int32_t(k)) return false;
    return true;
}

// A lower-stored pattern (stype -6, values 1) from undirected edges, with the diagonal.
MatrixPtr graphMatrix(MatrixCommon& c, int32_t n, const std::vector<std::pair<int32_t, int32_t>>& edges) {
    std::vector<Entry> e;
    for (int32_t j = 0; j < n; ++j) e.push_back({j, j, 4.0});
    for (auto [a, b] : edges) e.push_back({std::max(a, b), std::min(a, b), -1.0});
    std::stable_sort(e.begin(), e.end(), [](const Entry& x, const Entry& y) {
        return x.col != y.col ? x.col < y.col : x.row < y.row;
    });
    return own(buildMatrix(c, uint64_t(n), uint64_t(n), e, -6), c);
}

TEST(QuarnOrderCamd, SetsAndDenseRows) {
    MatrixCommon common;
    common.currentMethod = 0;
    common.methods[0].denseThreshold = 0.1;  // dense limit 16
    // Row 0 joins every other row but the last; rows 1..28 form a path; row 29 is empty.
    std::vector<std::pair<int32_t, int32_t>> edges;
    for (int32_t j = 1; j < 29; ++j) edges.push_back({0, j});
    for (int32_t j = 1; j < 28; ++j) edges.push_back({j, j + 1});
    MatrixPtr A = graphMatrix(common, 30, edges);
    std::vector<int32_t> perm(30);
    ASSERT_TRUE(orderCamd(A.get(), nullptr, 0, nullptr, perm.data(), common));
    EXPECT_TRUE(isPermutation(perm));
    EXPECT_EQ(perm[28], 0);
    EXPECT_EQ(perm[29], 29);

    // Sets {1, 0}: row 1 first.
    MatrixPtr pair = graphMatrix(common, 2, {{0, 1}});
    const int32_t sets[] = {1, 0};
    std::vector<int32_t> two(2);
    ASSERT_TRUE(orderCamd(pair.get(), nullptr, 0, sets, two.data(), common));
    EXPECT_EQ(two, (std::vector<int32_t>{1, 0}));

    // Random graphs and sets: every row of a lower set precedes every row of a higher one.
    std::mt19937 rng(17);
    for (int trial = 0; trial < 10; ++trial) {
        const int32_t n = 20 + trial * 7;
        std::uniform_int_distribution<int32_t> node(0, n - 1), set(0, 3);
        std::vector<std::pair<int32_t, int32_t>> random;
        for (int k = 0; k < 3 * n; ++k) {
            const int32_t a = node(rng), b = node(rng);
            if (a != b) random.push_back({a, b});
        }
        std::sort(random.begin(), random.end());
        random.erase(std::unique(random.begin(), random.end()), random.end());
        // One entry per unordered pair.
        std::vector<std::pair<int32_t, int32_t>> unique;
        for (auto [a, b] : random)
            if (std::find(unique.begin(), unique.end(), std::make_pair(b, a)) == unique.end()) unique.push_back({a, b});
        MatrixPtr R = graphMatrix(common, n, unique);
        std::vector<int32_t> s(static_cast<size_t>(n)), p(static_cast<size_t>(n));
        for (int32_t& v : s) v = set(rng);
        ASSERT_TRUE(orderCamd(R.get(), nullptr, 0, s.data(), p.data(), common));
        ASSERT_TRUE(isPermutation(p));
        for (int32_t k = 1; k < n; ++k) EXPECT_LE(s[size_t(p[size_t(k - 1)])], s[size_t(p[size_t(k)])]) << trial;
    }

    MatrixPtr empty = own(allocateSparse(0, 0, 1, true, true, -6, 1, common), common);
    common.flopCount = common.factorNnz = common.matrixNnz = 5;
    EXPECT_TRUE(orderCamd(empty.get(), nullptr, 0, nullptr, perm.data(), common));
    EXPECT_EQ(common.flopCount, 0);
    EXPECT_EQ(common.factorNnz, 0);
    EXPECT_EQ(common.matrixNnz, 0);
}

// The nested-dissection run: permutation, parents and components.
struct NdRun {
    int32_t ncomp;
    std::vector<int32_t> perm, parent, component;
};

NdRun runNd(const CSCMatrix* A, MatrixCommon& common) {
    const size_t n = A->nrow;
    NdRun r{0, std::vector<int32_t>(n), std::vector<int32_t>(n), std::vector<int32_t>(n)};
    r.ncomp = orderNestedDissection(A, nullptr, 0, r.perm.data(), r.parent.data(), r.component.data(), common);
    return r;
}

TEST(QuarnNestedDissection, SmallAndDenseGraphs) {
    MatrixCommon common;
    common.currentMethod = 0;
    MatrixPtr empty = own(allocateSparse(0, 0, 1, true, true, -6, 1, common), common);
    EXPECT_EQ(runNd(empty.get(), common).ncomp, 1);

    // Every row dense: identity, one component.
    std::vector<std::pair<int32_t, int32_t>> clique;
    for (int32_t a = 0; a < 20; ++a)
        for (int32_t b = a + 1; b < 20; ++b) clique.push_back({a, b});
    MatrixPtr K20 = graphMatrix(common, 20, clique);
    common.methods[0].denseThreshold = 0.1;
    NdRun dense = runNd(K20.get(), common);
    EXPECT_EQ(dense.ncomp, 1);
    for (int32_t k = 0; k < 20; ++k) EXPECT_EQ(dense.perm[size_t(k)], k);
    common.methods[0].denseThreshold = 10;

    // Two 5 x 5 grids side by side (50 rows, below smallGraphSize): not bisected; one
    // component without splitComponents (identity with constrainedOrdering 0), a leaf per
    // piece with it.
    std::vector<Entry> two = gridEntries(5, 5, 4.0);
    for (const Entry& e : gridEntries(5, 5, 4.0)) two.push_back({e.row + 25, e.col + 25, e.value});
    MatrixPtr G = own(buildMatrix(common, 50, 50, two, -6), common);
    common.methods[0].constrainedOrdering = 0;
    NdRun joined = runNd(G.get(), common);
    EXPECT_EQ(joined.ncomp, 1);
    for (int32_t k = 0; k < 50; ++k) EXPECT_EQ(joined.perm[size_t(k)], k);
    common.methods[0].splitComponents = true;
    NdRun split = runNd(G.get(), common);
    EXPECT_EQ(split.ncomp, 2);
    EXPECT_EQ(split.parent[0], -1);
    EXPECT_EQ(split.parent[1], -1);
    EXPECT_NE(split.component[0], split.component[25]);
    common.methods[0].splitComponents = false;
    common.methods[0].constrainedOrdering = 1;

    // A clique of six: any separator leaves one side empty, so it becomes the whole graph and
    // is refused: one leaf.
    std::vector<std::pair<int32_t, int32_t>> k6;
    for (int32_t a = 0; a < 6; ++a)
        for (int32_t b = a + 1; b < 6; ++b) k6.push_back({a, b});
    MatrixPtr K6 = graphMatrix(common, 6, k6);
    common.methods[0].smallGraphSize = 0;  // used as 4
    NdRun clique6 = runNd(K6.get(), common);
    EXPECT_EQ(clique6.ncomp, 1);
    EXPECT_TRUE(isPermutation(clique6.perm));
}

TEST(QuarnNestedDissection, GridIsDissected) {
    MatrixCommon common;
    common.currentMethod = 0;
    MatrixPtr A = own(gridLaplacian(common, 30, 30), common);
    common.methods[0].smallGraphSize = 50;
    NdRun r = runNd(A.get(), common);
    ASSERT_GT(r.ncomp, 3);
    EXPECT_TRUE(isPermutation(r.perm));
    // Components in postorder: every parent is numbered after its child.
    for (int32_t c = 0; c < r.ncomp; ++c)
        if (r.parent[size_t(c)] != -1) {
            EXPECT_GT(r.parent[size_t(c)], c);
        }
    EXPECT_EQ(r.parent[size_t(r.ncomp) - 1], -1);
    // The constrained order keeps the components in their order.
    for (int32_t k = 1; k < 900; ++k)
        EXPECT_LE(r.component[size_t(r.perm[size_t(k - 1)])], r.component[size_t(r.perm[size_t(k)])]);

    // separatorRatio is clamped: above 1 behaves as 1, below 0 as 0 (no separator accepted).
    common.methods[0].separatorRatio = 5;
    EXPECT_EQ(runNd(A.get(), common).ncomp, r.ncomp);
    common.methods[0].separatorRatio = -1;
    EXPECT_EQ(runNd(A.get(), common).ncomp, 1);
    common.methods[0].separatorRatio = 1;

    // Through the analysis (strategy code 4): fewer factor entries than the natural order.
    AnalyzeParameter nd, natural;
    nd.ordering = ORDERING_ND;
    natural.ordering = ORDERING_NATURAL;
    FactorPtr Ln = own(analyzeMatrix(A.get(), natural, common), common);
    ASSERT_TRUE(Ln);
    const double naturalNnz = common.factorNnz;
    FactorPtr L = own(analyzeMatrix(A.get(), nd, common), common);
    ASSERT_TRUE(L);
    EXPECT_EQ(L->ordering, ORDERING_ND);
    EXPECT_TRUE(isPermutation(std::vector<int32_t>(L->perm, L->perm + 900)));
    EXPECT_LT(common.factorNnz, naturalNnz);
}

// A path of `blocks` cliques of three whose neighbouring cliques are joined completely: the
// three nodes of a clique are indistinguishable. Columns of both triangles, no diagonal.
struct ThickPath {
    std::vector<int32_t> colPtr{0}, rows;
    CSCMatrix C;
    explicit ThickPath(int32_t blocks) {
        const int32_t n = 3 * blocks;
        for (int32_t j = 0; j < n; ++j) {
            const int32_t b = j / 3;
            for (int32_t i = std::max(0, 3 * (b - 1)); i < std::min(n, 3 * (b + 2)); ++i)
                if (i != j) rows.push_back(i);
            colPtr.push_back(int32_t(rows.size()));
        }
        C.nrow = C.ncol = uint64_t(n);
        C.nzmax = rows.size();
        C.colPtr = colPtr.data();
        C.rowIndex = rows.data();
        C.packed = true;
        C.stype = 0;
        C.xtype = 0;
    }
};

// Closed-neighbourhood keys of C (as the dissection computes them).
std::vector<int32_t> graphKeys(const CSCMatrix& C, int32_t csize) {
    std::vector<int32_t> key(C.nrow);
    for (int32_t k = 0; k < int32_t(C.nrow); ++k) {
        int64_t sum = k;
        for (int32_t p = C.colPtr[k]; p < C.colPtr[k + 1]; ++p) sum += C.rowIndex[p];
        key[size_t(k)] = int32_t(sum % csize);
    }
    return key;
}

TEST(QuarnNestedDissection, CompressionMergesIndistinguishableNodes) {
    MatrixCommon common;
    for (bool compress : {true, false}) {
        SCOPED_TRACE(compress);
        ThickPath g(10);
        const int32_t n = 30, csize = int32_t(g.rows.size());
        std::vector<int32_t> key = graphKeys(g.C, csize), weights(n, 1), heads(size_t(csize), -1), map(n),
                             part(n, -1);
        const int32_t s = partitionGraph(compress, key.data(), &g.C, weights.data(), heads.data(), map.data(),
                                         part.data(), common);
        EXPECT_TRUE(std::all_of(heads.begin(), heads.end(), [](int32_t h) { return h == -1; }));
        int64_t total = 0, separator = 0;
        for (int32_t k = 0; k < n; ++k) {
            total += weights[size_t(k)];
            if (part[size_t(k)] == 2) separator += weights[size_t(k)];
        }
        EXPECT_EQ(total, n);
        EXPECT_EQ(s, separator);
        if (!compress) {
            EXPECT_TRUE(std::all_of(weights.begin(), weights.end(), [](int32_t w) { return w == 1; }));
            continue;
        }
        // Each clique became one node of weight 3 (the highest-numbered keeps it) and its
        // three nodes share one label; a separator of the weighted path is one clique.
        EXPECT_EQ(s, 3);
        for (int32_t b = 0; b < 10; ++b) {
            EXPECT_EQ(weights[size_t(3 * b + 2)], 3);
            for (int32_t t = 0; t < 2; ++t) {
                EXPECT_EQ(key[size_t(3 * b + t)], flipIndex(3 * b + 2));
                EXPECT_EQ(weights[size_t(3 * b + t)], 0);
                EXPECT_EQ(part[size_t(3 * b + t)], part[size_t(3 * b + 2)]);
            }
        }
    }

    // A clique compresses to one node: the whole graph is the separator.
    ThickPath one(1);
    std::vector<int32_t> key = graphKeys(one.C, 3), weights(3, 1), heads(3, -1), map(3), part(3);
    EXPECT_EQ(partitionGraph(true, key.data(), &one.C, weights.data(), heads.data(), map.data(), part.data(), common),
              3);
    EXPECT_EQ(part, std::vector<int32_t>(3, 2));

    // Through the dissection: the copies of a node of a grid stay together in one component.
    std::vector<Entry> e;
    const std::vector<Entry> grid = gridEntries(12, 12, 4.0);
    for (const Entry& x : grid)
        for (int32_t a = 0; a < 3; ++a)
            for (int32_t b = 0; b < 3; ++b) {
                const int32_t row = 3 * x.row + a, col = 3 * x.col + b;
                if (row >= col) e.push_back({row, col, x.value});
            }
    std::sort(e.begin(), e.end(), [](const Entry& x, const Entry& y) {
        return x.col != y.col ? x.col < y.col : x.row < y.row;
    });
    MatrixPtr A = own(buildMatrix(common, 432, 432, e, -6), common);
    common.currentMethod = 0;
    common.methods[0].smallGraphSize = 40;
    NdRun r = runNd(A.get(), common);
    ASSERT_GT(r.ncomp, 3);
    EXPECT_TRUE(isPermutation(r.perm));
    for (int32_t j = 0; j < 432; j += 3) {
        EXPECT_EQ(r.component[size_t(j)], r.component[size_t(j) + 1]);
        EXPECT_EQ(r.component[size_t(j)], r.component[size_t(j) + 2]);
    }
    common.methods[0].compressGraph = false;
    NdRun plain = runNd(A.get(), common);
    EXPECT_GT(plain.ncomp, 3);
    EXPECT_TRUE(isPermutation(plain.perm));
}

// A separator computation that cannot run (here the METIS memory guard refuses) fails the
// ordering with a negative status.
TEST(QuarnNestedDissection, SeparatorFailureIsReported) {
    MatrixCommon common;
    common.currentMethod = 0;
    common.methods[0].smallGraphSize = 4;
    common.metisMemoryFactor = 1e30;
    MatrixPtr A = own(gridLaplacian(common, 10, 10), common);
    NdRun r = runNd(A.get(), common);
    EXPECT_EQ(r.ncomp, -1);
    EXPECT_LT(common.status, 0);
}

}  // namespace
