#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "../SparseTestUtil.h"
#include "core/OpenMpThreads.h"

namespace {

using namespace quarn_test;

const double kOne[2] = {1, 0}, kZero[2] = {0, 0};

// A random unsymmetric real m x n matrix with about `perColumn` entries per column.
CSCMatrix* randomMatrix(MatrixCommon& common, int32_t m, int32_t n, int perColumn, unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int32_t> row(0, m - 1);
    std::uniform_real_distribution<double> value(-2, 2);
    std::vector<Entry> entries;
    for (int32_t j = 0; j < n; ++j) {
        std::vector<int32_t> rowsOf;
        for (int k = 0; k < perColumn; ++k) rowsOf.push_back(row(rng));
        std::sort(rowsOf.begin(), rowsOf.end());
        rowsOf.erase(std::unique(rowsOf.begin(), rowsOf.end()), rowsOf.end());
        for (int32_t i : rowsOf) entries.push_back({i, j, value(rng)});
    }
    return buildMatrix(common, uint64_t(m), uint64_t(n), entries, 0);
}

DensePtr randomDense(MatrixCommon& common, uint64_t m, uint64_t k, uint64_t ld, unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> value(-1, 1);
    DenseMatrix* X = allocateDense(m, k, ld, 1, common);
    for (uint64_t q = 0; q < X->nzmax; ++q) X->realValues()[q] = value(rng);
    return own(X, common);
}

TEST(QuarnMultiplyDense, BetaAndAlphaRules) {
    MatrixCommon common;
    auto A = own(randomMatrix(common, 6, 5, 3, 1), common);
    auto X = randomDense(common, 5, 2, 5, 2);
    auto Y = own(allocateDense(6, 2, 6, 1, common), common);
    std::fill(Y->realValues(), Y->realValues() + 12, std::nan(""));
    ASSERT_TRUE(A->multiplyDense(false, kOne, kZero, X.get(), Y.get(), common));
    for (int q = 0; q < 12; ++q) EXPECT_FALSE(std::isnan(Y->realValues()[q]));
    // alpha 0: neither A nor X is read (NaN everywhere in them does not spread).
    const std::vector<double> before(Y->realValues(), Y->realValues() + 12);
    std::fill(X->realValues(), X->realValues() + 10, std::nan(""));
    std::fill(A->realValues(), A->realValues() + A->colPtr[5], std::nan(""));
    const double two[2] = {2, 0};
    ASSERT_TRUE(A->multiplyDense(false, kZero, two, X.get(), Y.get(), common));
    for (int q = 0; q < 12; ++q) EXPECT_EQ(Y->realValues()[q], 2 * before[size_t(q)]);
    // Refusals leave Y as it was.
    auto wrongRows = randomDense(common, 4, 2, 4, 3);
    auto wrongCols = randomDense(common, 5, 3, 5, 3);
    auto complexX = own(zerosDense(5, 2, 2, common), common);
    EXPECT_FALSE(A->multiplyDense(false, kOne, kZero, wrongRows.get(), Y.get(), common));
    EXPECT_FALSE(A->multiplyDense(false, kOne, kZero, wrongCols.get(), Y.get(), common));
    EXPECT_FALSE(A->multiplyDense(false, kOne, kZero, complexX.get(), Y.get(), common));
    EXPECT_FALSE(A->multiplyDense(true, kOne, kZero, X.get(), Y.get(), common));
    for (int q = 0; q < 12; ++q) EXPECT_EQ(Y->realValues()[q], 2 * before[size_t(q)]);
}

TEST(QuarnMultiplyDense, GroupsOfColumnsEqualSingleColumns) {
    MatrixCommon common;
    auto A = own(randomMatrix(common, 30, 20, 6, 5), common);
    for (bool transpose : {false, true}) {
        const uint64_t nx = transpose ? 30 : 20, ny = transpose ? 20 : 30;
        auto X = randomDense(common, nx, 5, nx + 2, 6);
        auto Y = randomDense(common, ny, 5, ny + 1, 7);
        auto Y0 = own(copyDense(Y.get(), common), common);
        const std::vector<double> original(Y->realValues(), Y->realValues() + Y->nzmax);
        const double alpha[2] = {1.5, 0}, beta[2] = {-0.5, 0};
        ASSERT_TRUE(A->multiplyDense(transpose, alpha, beta, X.get(), Y.get(), common));
        for (uint64_t c = 0; c < 5; ++c) {
            DenseMatrix x(nx, 1), y(ny, 1);
            x.xtype = y.xtype = 1;
            x.values = X->realValues() + c * X->leadingDim;
            std::vector<double> ycol(Y0->realValues() + c * Y0->leadingDim, Y0->realValues() + c * Y0->leadingDim + ny);
            y.values = ycol.data();
            ASSERT_TRUE(A->multiplyDense(transpose, alpha, beta, &x, &y, common));
            for (uint64_t i = 0; i < ny; ++i) EXPECT_EQ(Y->realValues()[i + c * Y->leadingDim], ycol[i]);
            EXPECT_EQ(Y->realValues()[ny + c * Y->leadingDim], original[ny + c * Y->leadingDim]);  // padding untouched
        }
    }
}

TEST(QuarnMultiplyDense, SymmetricKindsStandForTheWholeMatrix) {
    MatrixCommon common;
    auto L = own(gridLaplacian(common, 4, 5), common);  // lower, stype -6
    L->realValues()[3] = 0.75;                          // an unsymmetric-looking value stays symmetric
    auto Full = own(copyWithStype(L.get(), 0, 1, common), common);
    auto Upper = own(copyWithStype(L.get(), 6, 1, common), common);
    const uint64_t blocks = common.allocCount;
    for (uint64_t k : {1u, 3u, 4u, 6u}) {
        auto X = randomDense(common, 20, k, 20, 11);
        auto reference = own(zerosDense(20, k, 1, common), common);
        ASSERT_TRUE(Full->multiplyDense(false, kOne, kZero, X.get(), reference.get(), common));
        for (const CSCMatrix* A : {L.get(), Upper.get()})
            for (bool transpose : {false, true}) {
                auto Y = own(zerosDense(20, k, 1, common), common);
                ASSERT_TRUE(A->multiplyDense(transpose, kOne, kZero, X.get(), Y.get(), common));
                for (uint64_t q = 0; q < 20 * k; ++q)
                    EXPECT_NEAR(Y->realValues()[q], reference->realValues()[q], 1e-12);
            }
        // Both triangles stored with stype 1: every entry counts (not only the diagonal).
        Full->stype = 1;
        auto Y = own(zerosDense(20, k, 1, common), common);
        ASSERT_TRUE(Full->multiplyDense(true, kOne, kZero, X.get(), Y.get(), common));
        for (uint64_t q = 0; q < 20 * k; ++q) EXPECT_NEAR(Y->realValues()[q], reference->realValues()[q], 1e-12);
        Full->stype = 0;
    }
    EXPECT_EQ(common.allocCount, blocks);  // the products' workspace went back
}

TEST(QuarnMultiplyDense, ComplexScalarsAndHermitianMatrices) {
    MatrixCommon common;
    // Hermitian 2 x 2, lower stored: [[2, 1 - 3i], [1 + 3i, 4]].
    auto A = own(allocateSparse(2, 2, 3, true, true, -4, 2, common), common);
    const int32_t colPtr[3] = {0, 2, 3}, rowIndex[3] = {0, 1, 1};
    const double values[6] = {2, 0, 1, 3, 4, 0};
    std::copy(colPtr, colPtr + 3, A->colPtr);
    std::copy(rowIndex, rowIndex + 3, A->rowIndex);
    std::copy(values, values + 6, A->realValues());
    auto X = own(allocateDense(2, 1, 2, 2, common), common);
    const double x[4] = {1, 1, 0, 2};  // (1 + i, 2i)
    std::copy(x, x + 4, X->realValues());
    auto Y = own(allocateDense(2, 1, 2, 2, common), common);
    const double y[4] = {3, -1, 0, 5};
    std::copy(y, y + 4, Y->realValues());
    // beta = i only: Y becomes i Y.
    const double imaginaryUnit[2] = {0, 1};
    ASSERT_TRUE(A->multiplyDense(false, kZero, imaginaryUnit, X.get(), Y.get(), common));
    EXPECT_EQ(std::vector<double>(Y->realValues(), Y->realValues() + 4), (std::vector<double>{1, 3, -5, 0}));
    // A x = [2(1+i) + (1-3i)(2i), (1+3i)(1+i) + 4(2i)] = [8 + 4i, -2 + 12i].
    ASSERT_TRUE(A->multiplyDense(false, kOne, kZero, X.get(), Y.get(), common));
    EXPECT_EQ(std::vector<double>(Y->realValues(), Y->realValues() + 4), (std::vector<double>{8, 4, -2, 12}));
    // The zomplex layout gives the same.
    auto Z = own(allocateSparse(2, 2, 3, true, true, -4, 3, common), common);
    std::copy(colPtr, colPtr + 3, Z->colPtr);
    std::copy(rowIndex, rowIndex + 3, Z->rowIndex);
    const double re[3] = {2, 1, 4}, im[3] = {0, 3, 0};
    std::copy(re, re + 3, Z->realValues());
    std::copy(im, im + 3, Z->imagValues);
    auto XZ = own(allocateDense(2, 1, 2, 3, common), common);
    XZ->realValues()[0] = 1;
    XZ->imagValues[0] = 1;
    XZ->realValues()[1] = 0;
    XZ->imagValues[1] = 2;
    auto YZ = own(zerosDense(2, 1, 3, common), common);
    ASSERT_TRUE(Z->multiplyDense(false, kOne, kZero, XZ.get(), YZ.get(), common));
    EXPECT_EQ(YZ->realValues()[1], -2.0);
    EXPECT_EQ(YZ->imagValues[1], 12.0);
}

TEST(QuarnTransposeProduct, SerialAndParallelAgree) {
    MatrixCommon common;
    // ncol 1000 / nzmax 10000 stays serial, 1001 / 10001 goes parallel.
    for (auto [n, perColumn] : {std::pair<int32_t, int>{1000, 10}, {1001, 10}}) {
        auto A = own(randomMatrix(common, 1200, n, perColumn, 17), common);
        auto x = randomDense(common, 1200, 1, 1200, 18);
        std::vector<double> reference;
        for (int threads : {1, 2, 4}) {
            Tarvo::OpenMpThreadScope scope(threads);
            for (uint64_t nzmax : {uint64_t(10000), uint64_t(10001)}) {
                ASSERT_TRUE(reallocateSparse(std::max<uint64_t>(nzmax, uint64_t(A->colPtr[n])), A.get(), common));
                auto y = randomDense(common, uint64_t(n), 1, uint64_t(n), 19);
                const double alpha = 2, beta = 3;
                ASSERT_TRUE(A->transposeMultiplyVector(&alpha, &beta, x.get(), y.get()));
                std::vector<double> result(y->realValues(), y->realValues() + n);
                if (reference.empty()) reference = result;
                EXPECT_EQ(result, reference);
            }
        }
        // The same as the serial product on the matrix's transpose.
        auto y = randomDense(common, uint64_t(n), 1, uint64_t(n), 19);
        const double alpha[2] = {2, 0}, beta[2] = {3, 0};
        ASSERT_TRUE(A->multiplyDense(true, alpha, beta, x.get(), y.get(), common));
        for (int32_t j = 0; j < n; ++j) EXPECT_NEAR(y->realValues()[j], reference[size_t(j)], 1e-12);
    }
}

TEST(QuarnTransposeProduct, SumOrderAndSigns) {
    MatrixCommon common;
    // Column 0 empty; column 1 with eight entries; column 2 with seven.
    std::vector<Entry> entries;
    for (int32_t i = 0; i < 8; ++i) entries.push_back({i, 1, i == 0 ? 1e16 : 1.0});
    for (int32_t i = 0; i < 7; ++i) entries.push_back({i, 2, i == 0 ? 1e16 : 1.0});
    auto A = own(buildMatrix(common, 8, 3, entries, 0), common);
    auto x = own(onesDense(8, 1, 1, common), common);
    auto y = own(onesDense(3, 1, 1, common), common);
    const double minusOne = -1, zero = 0;
    ASSERT_TRUE(A->transposeMultiplyVector(&minusOne, &zero, x.get(), y.get()));
    EXPECT_EQ(y->realValues()[0], 0.0);
    EXPECT_FALSE(std::signbit(y->realValues()[0]));
    // Eight entries: 1e16 + 1 + 1 + 1 into a, four ones into b.
    EXPECT_EQ(y->realValues()[1], -(1e16 + 4));
    // Seven entries: all into a, each 1 lost next to 1e16.
    EXPECT_EQ(y->realValues()[2], -1e16);
    // The norm form gives ||A' x - b||.
    const double bv[3] = {1, 1e16, 1e16};
    auto r = own(allocateDense(3, 1, 3, 1, common), common);
    std::copy(bv, bv + 3, r->realValues());
    const double one = 1;
    const double norm = A->transposeMultiplyVectorNorm(&one, &minusOne, x.get(), r.get());
    EXPECT_EQ(r->realValues()[0], -1.0);
    EXPECT_EQ(r->realValues()[1], 4.0);  // (-1e16 + a) + b with a = 1e16, b = 4
    EXPECT_DOUBLE_EQ(norm, std::sqrt(1.0 + 16.0));
    // Refusals.
    A->stype = -6;
    EXPECT_FALSE(A->transposeMultiplyVector(&one, &zero, x.get(), y.get()));
    EXPECT_EQ(A->transposeMultiplyVectorNorm(&one, &zero, x.get(), y.get()), 0.0);
    A->stype = 0;
    auto two = own(onesDense(8, 2, 1, common), common);
    EXPECT_FALSE(A->transposeMultiplyVector(&one, &zero, two.get(), y.get()));
}

}  // namespace
