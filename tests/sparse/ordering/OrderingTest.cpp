#include <gtest/gtest.h>

#include <amd.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>
#include <random>
#include <set>
#include <vector>

#include "../SparseTestUtil.h"

namespace {

using namespace quarn_test;

std::vector<int32_t> identity(int32_t n) {
    std::vector<int32_t> v(static_cast<size_t>(n));
    std::iota(v.begin(), v.end(), 0);
    return v;
}

bool isPermutation(std::vector<int32_t> perm) {
    std::sort(perm.begin(), perm.end());
    return perm == identity(int32_t(perm.size()));
}

CSCMatrix* diagonal(MatrixCommon& common, int32_t n) {
    std::vector<Entry> entries;
    for (int32_t j = 0; j < n; ++j) entries.push_back({j, j, 2.0});
    return buildMatrix(common, uint64_t(n), uint64_t(n), entries, -6);
}

CSCMatrix* tridiagonal(MatrixCommon& common, int32_t n) {
    std::vector<Entry> entries;
    for (int32_t j = 0; j < n; ++j) {
        entries.push_back({j, j, 2.0});
        if (j + 1 < n) entries.push_back({j + 1, j, -1.0});
    }
    return buildMatrix(common, uint64_t(n), uint64_t(n), entries, -6);
}

// A random symmetric pattern (lower triangle, diagonal included), about `perColumn` entries
// below the diagonal in every column.
CSCMatrix* randomSymmetric(MatrixCommon& common, int32_t n, int32_t perColumn, uint32_t seed) {
    std::mt19937 rng(seed);
    std::vector<Entry> entries;
    for (int32_t j = 0; j < n; ++j) {
        std::set<int32_t> rows{j};
        std::uniform_int_distribution<int32_t> row(j, n - 1);
        for (int32_t k = 0; k < perColumn && j + 1 < n; ++k) rows.insert(row(rng));
        for (int32_t i : rows) entries.push_back({i, j, 1.0});
    }
    return buildMatrix(common, uint64_t(n), uint64_t(n), entries, -6);
}

TEST(QuarnOrderAmd, SmallCasesAndStatistics) {
    MatrixCommon common;
    std::vector<int32_t> perm(10, -7);
    MatrixPtr D = own(diagonal(common, 10), common);
    ASSERT_TRUE(orderAmd(D.get(), nullptr, 0, perm.data(), common));
    EXPECT_EQ(perm, identity(10));
    EXPECT_EQ(common.factorNnz, 10);
    EXPECT_EQ(common.matrixNnz, 10);

    MatrixPtr T = own(tridiagonal(common, 10), common);
    ASSERT_TRUE(orderAmd(T.get(), nullptr, 0, perm.data(), common));
    EXPECT_TRUE(isPermutation(perm));
    EXPECT_EQ(common.factorNnz, 19);
    EXPECT_EQ(common.matrixNnz, 19);
    EXPECT_EQ(common.flopCount, 10 + 9 + 2 * 9);  // n + divisions + 2 LDL' pairs

    MatrixPtr E = own(allocateSparse(0, 0, 1, true, true, -6, 1, common), common);
    std::vector<int32_t> untouched{-7};
    common.flopCount = common.factorNnz = common.matrixNnz = 5;
    ASSERT_TRUE(orderAmd(E.get(), nullptr, 0, untouched.data(), common));
    EXPECT_EQ(untouched[0], -7);
    EXPECT_EQ(common.flopCount, 0);
    EXPECT_EQ(common.factorNnz, 0);
    EXPECT_EQ(common.matrixNnz, 0);
    EXPECT_EQ(common.head[0], -1);
}

// With alpha < 0 only full rows are dense; they come last in increasing order.
TEST(QuarnOrderAmd, DenseRowsComeLast) {
    MatrixCommon common;
    const int32_t n = 40;
    std::vector<Entry> entries;
    for (int32_t j = 0; j < n; ++j) {
        entries.push_back({j, j, 1.0});
        if (j + 1 < n && j != 7 && j != 30) entries.push_back({j + 1, j, 1.0});
    }
    // Rows 7 and 30 are connected to everything.
    for (int32_t dense : {7, 30})
        for (int32_t i = 0; i < n; ++i)
            if (i != dense) entries.push_back({std::max(i, dense), std::min(i, dense), 1.0});
    MatrixPtr A = own(buildMatrix(common, n, n, entries, -6, 1, false), common);
    common.currentMethod = 0;
    common.methods[0].denseThreshold = -1;
    std::vector<int32_t> perm(n);
    ASSERT_TRUE(orderAmd(A.get(), nullptr, 0, perm.data(), common));
    EXPECT_TRUE(isPermutation(perm));
    EXPECT_EQ(perm[n - 2], 7);
    EXPECT_EQ(perm[n - 1], 30);
}

// The library's postorder of the returned tree gives exactly the package's own order, with
// and without a control (absent = {10, 1}; NaN switches aggressive absorption on).
TEST(QuarnOrderAmd, CoreMatchesThePackageAndTheControlDefaults) {
    MatrixCommon common;
    for (uint32_t seed = 1; seed <= 6; ++seed) {
        const int32_t n = 60 + int32_t(seed) * 37;
        MatrixPtr A = own(randomSymmetric(common, n, 2 + int32_t(seed % 3), seed), common);
        CSCMatrix* C = copyWithStype(A.get(), 0, -2, common);
        ASSERT_TRUE(C);
        const int32_t used = C->colPtr[n];
        auto run = [&](bool own, const double* control, std::vector<int32_t>& last, double* info) {
            std::vector<int32_t> pe(C->colPtr, C->colPtr + n), iw(C->rowIndex, C->rowIndex + C->nzmax), len(static_cast<size_t>(n));
            for (int32_t j = 0; j < n; ++j) len[size_t(j)] = C->colPtr[j + 1] - C->colPtr[j];
            std::vector<int32_t> nv(static_cast<size_t>(n)), next(static_cast<size_t>(n)), head(static_cast<size_t>(n)), elen(static_cast<size_t>(n)), degree(static_cast<size_t>(n)),
                w(static_cast<size_t>(n));
            last.assign(size_t(n), 0);
            if (own)
                amdCore(n, pe.data(), iw.data(), len.data(), int32_t(C->nzmax), used, nv.data(), next.data(),
                        last.data(), head.data(), elen.data(), degree.data(), w.data(), control, info);
            else
                amd_2(n, pe.data(), iw.data(), len.data(), int32_t(C->nzmax), used, nv.data(), next.data(), last.data(),
                      head.data(), elen.data(), degree.data(), w.data(), const_cast<double*>(control), info);
            for (int32_t k = 0; k < n; ++k) EXPECT_EQ(next[size_t(last[size_t(k)])], k);
        };
        std::vector<int32_t> ours, package, defaults;
        double infoOurs[kOrderingInfoSize] = {}, infoPackage[kOrderingInfoSize] = {};
        run(true, nullptr, ours, infoOurs);
        run(false, nullptr, package, infoPackage);
        EXPECT_EQ(ours, package) << seed;
        EXPECT_EQ(infoOurs[9], infoPackage[9]);
        const double explicitDefaults[2] = {10.0, std::numeric_limits<double>::quiet_NaN()};
        run(true, explicitDefaults, defaults, nullptr);
        EXPECT_EQ(defaults, ours) << seed;
        freeSparse(&C, common);
    }
}

TEST(QuarnOrderAmd, PostorderPutsTheLargestFrontLast) {
    // Node 4 has children 0, 1, 3 (3 has child 2); node 5 is a lone root; node 6 is absorbed.
    const std::vector<int32_t> parent{4, 4, 3, 4, -1, -1, 4}, size{1, 1, 1, 1, 1, 1, 0},
        front{2, 5, 1, 3, 1, 1, 0};
    std::vector<int32_t> order(7), child(7), sibling(7), stack(7);
    amdPostorder(7, parent.data(), size.data(), front.data(), order.data(), child.data(), sibling.data(), stack.data());
    // Children of 4 in increasing order 0, 1, 3; the largest front (1) moves last: 0, 3, 1.
    EXPECT_EQ(order, (std::vector<int32_t>{0, 3, 1, 2, 4, 5, -1}));
}

TEST(QuarnFormAAT, BothTrianglesOfTheProduct) {
    MatrixCommon common;
    // A 3 x 4: rows 0 and 2 share column 1, rows 1 and 2 share column 3, row 0 alone in 0.
    MatrixPtr A = own(buildMatrix(common, 3, 4, {{0, 0, 2.0}, {0, 1, 1.0}, {2, 1, 3.0}, {1, 3, 4.0}, {2, 3, 5.0}}, 0),
                      common);
    CSCMatrix* P = formAAT(A.get(), nullptr, 0, -1, common);
    ASSERT_TRUE(P);
    EXPECT_EQ(P->stype, 0);
    auto sortedRows = [](const CSCMatrix* M, uint64_t j) {
        std::vector<int32_t> r = rows(M, j);
        std::sort(r.begin(), r.end());
        return r;
    };
    EXPECT_EQ(sortedRows(P, 0), (std::vector<int32_t>{2}));
    EXPECT_EQ(sortedRows(P, 1), (std::vector<int32_t>{2}));
    EXPECT_EQ(sortedRows(P, 2), (std::vector<int32_t>{0, 1}));
    freeSparse(&P, common);

    CSCMatrix* V = formAAT(A.get(), nullptr, 0, 1, common);
    ASSERT_TRUE(V);
    std::vector<double> dense(9, 0.0);
    for (uint64_t j = 0; j < 3; ++j)
        for (auto [i, v] : column(V, j)) dense[size_t(i) * 3 + j] = v;
    EXPECT_EQ(dense, (std::vector<double>{5, 0, 3, 0, 16, 20, 3, 20, 34}));
    freeSparse(&V, common);

    const int32_t subset[] = {3};
    CSCMatrix* S = formAAT(A.get(), subset, 1, -2, common);
    ASSERT_TRUE(S);
    EXPECT_TRUE(rows(S, 0).empty());
    EXPECT_EQ(rows(S, 1), (std::vector<int32_t>{2}));
    EXPECT_GE(S->nzmax, uint64_t(2 + 1 + 3));
    freeSparse(&S, common);

    MatrixPtr sym = own(tridiagonal(common, 3), common);
    EXPECT_EQ(formAAT(sym.get(), nullptr, 0, -1, common), nullptr);
}

TEST(QuarnOrderMetis, GuardsAndOrders) {
    MatrixCommon common;
    std::vector<int32_t> perm(10);
    MatrixPtr D = own(diagonal(common, 10), common);
    ASSERT_TRUE(orderMetis(D.get(), nullptr, 0, false, perm.data(), common));
    EXPECT_EQ(perm, identity(10));
    EXPECT_EQ(common.matrixNnz, 10);

    MatrixPtr G = own(gridLaplacian(common, 12, 12), common);
    perm.assign(144, -1);
    ASSERT_TRUE(orderMetis(G.get(), nullptr, 0, true, perm.data(), common));
    EXPECT_TRUE(isPermutation(perm));
    EXPECT_NE(perm, identity(144));
}

// A full pattern beyond metisSwitchSize keeps the identity; at the switch size METIS runs.
TEST(QuarnOrderMetis, DensitySwitch) {
    MatrixCommon common;
    for (int32_t n : {3001, 3000}) {
        CSCMatrix* A = allocateSparse(uint64_t(n), uint64_t(n), uint64_t(n) * uint64_t(n + 1) / 2, true, true, -6, 0,
                                      common);
        ASSERT_TRUE(A);
        int64_t p = 0;
        for (int32_t j = 0; j < n; ++j) {
            A->colPtr[j] = int32_t(p);
            for (int32_t i = j; i < n; ++i) A->rowIndex[p++] = i;
        }
        A->colPtr[n] = int32_t(p);
        std::vector<int32_t> perm(size_t(n), -1);
        ASSERT_TRUE(orderMetis(A, nullptr, 0, false, perm.data(), common)) << n;
        EXPECT_EQ(perm == identity(n), n == 3001) << n;
        EXPECT_TRUE(isPermutation(perm));
        freeSparse(&A, common);
    }
}

TEST(QuarnColumnOrderings, KindsAndStorage) {
    MatrixCommon common;
    std::vector<int32_t> perm(5, -1);
    MatrixPtr T = own(tridiagonal(common, 5), common);
    common.status = 3;
    EXPECT_FALSE(orderColamd(T.get(), nullptr, 0, false, perm.data(), common));
    EXPECT_EQ(common.status, 3);
    EXPECT_FALSE(orderCcolamd(T.get(), nullptr, 0, nullptr, perm.data(), common));

    // An unsymmetric matrix: rows of A ordered.
    MatrixPtr U = own(buildMatrix(common, 5, 4,
                                  {{0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {2, 1, 1}, {3, 2, 1}, {4, 2, 1}, {0, 3, 1}, {4, 3, 1}},
                                  0),
                      common);
    ASSERT_TRUE(orderColamd(U.get(), nullptr, 0, true, perm.data(), common));
    EXPECT_TRUE(isPermutation(perm));
    perm.assign(5, -1);
    const int32_t sets[] = {1, 1, 0, 0, 0};
    ASSERT_TRUE(orderCcolamd(U.get(), nullptr, 0, sets, perm.data(), common));
    EXPECT_TRUE(isPermutation(perm));
    for (int k = 0; k < 3; ++k) EXPECT_EQ(sets[perm[size_t(k)]], 0);

    ASSERT_TRUE(orderCsymamd(T.get(), nullptr, perm.data(), common));
    EXPECT_TRUE(isPermutation(perm));
    EXPECT_EQ(common.head[0], -1);
    T->packed = false;
    std::vector<int32_t> counts(5);
    for (int j = 0; j < 5; ++j) counts[size_t(j)] = T->colPtr[j + 1] - T->colPtr[j];
    T->colCount = counts.data();
    EXPECT_FALSE(orderCsymamd(T.get(), nullptr, perm.data(), common));
    T->colCount = nullptr;
    T->packed = true;
}

// Patterns that leave their arrays are refused with -4 by every ordering, perm untouched.
TEST(QuarnOrderings, InvalidPatternsAreRefused) {
    MatrixCommon common;
    MatrixPtr T = own(tridiagonal(common, 6), common);
    T->rowIndex[3] = 6;
    std::vector<int32_t> perm(6, -9);
    EXPECT_FALSE(orderAmd(T.get(), nullptr, 0, perm.data(), common));
    EXPECT_EQ(common.status, kStatusInvalid);
    EXPECT_FALSE(orderMetis(T.get(), nullptr, 0, false, perm.data(), common));
    EXPECT_EQ(common.status, kStatusInvalid);
    EXPECT_FALSE(orderCsymamd(T.get(), nullptr, perm.data(), common));
    EXPECT_EQ(perm, std::vector<int32_t>(6, -9));
    T->rowIndex[3] = 2;
    T->colPtr[2] = 99;
    EXPECT_FALSE(orderAmd(T.get(), nullptr, 0, perm.data(), common));
    EXPECT_EQ(common.status, kStatusInvalid);
}

}  // namespace
