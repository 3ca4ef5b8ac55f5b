#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "../SparseTestUtil.h"
#include "core/OpenMpThreads.h"

namespace {

using namespace quarn_test;

DensePtr vectorOf(MatrixCommon& common, const std::vector<double>& values) {
    DenseMatrix* X = allocateDense(values.size(), 1, values.size(), 1, common);
    std::copy(values.begin(), values.end(), X->realValues());
    return own(X, common);
}

TEST(QuarnDense, AllocationRules) {
    MatrixCommon common;
    auto empty = own(allocateDense(0, 0, 0, 1, common), common);
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->nzmax, 1u);
    EXPECT_EQ(empty->realValues()[0], 0.0);
    common.status = 123;
    EXPECT_EQ(allocateDense(4, 1, 3, 1, common), nullptr);
    EXPECT_EQ(allocateDense(4, 1, 4, 0, common), nullptr);
    EXPECT_EQ(allocateDense(4, 1, 4, 4, common), nullptr);
    EXPECT_EQ(allocateDense(uint64_t(1) << 20, uint64_t(1) << 20, uint64_t(1) << 20, 1, common), nullptr);
    EXPECT_EQ(common.status, 123);
    common.status = 0;
    // ensureDense keeps a matching matrix with its values and replaces a different one.
    DenseMatrix* held = allocateDense(3, 2, 3, 1, common);
    held->realValues()[4] = 7.5;
    DenseMatrix* same = ensureDense(&held, 3, 2, 3, 1, common);
    EXPECT_EQ(same, held);
    EXPECT_EQ(same->realValues()[4], 7.5);
    DenseMatrix* other = ensureDense(&held, 3, 2, 4, 1, common);
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(held, other);
    EXPECT_EQ(other->leadingDim, 4u);
    EXPECT_EQ(ensureDense(nullptr, 3, 2, 4, 1, common), nullptr);
    EXPECT_TRUE(freeDense(&held, common));
    EXPECT_TRUE(freeDense(&held, common));
    EXPECT_TRUE(freeDense(nullptr, common));
    auto ones = own(onesDense(2, 2, 2, common), common);
    EXPECT_EQ(std::vector<double>(ones->realValues(), ones->realValues() + 8),
              (std::vector<double>{1, 0, 1, 0, 1, 0, 1, 0}));
    auto zeros = own(zerosDense(2, 1, 3, common), common);
    EXPECT_EQ(zeros->imagValues[1], 0.0);
    empty.reset();
    ones.reset();
    zeros.reset();
    EXPECT_EQ(common.allocCount, 0u);
}

TEST(QuarnDense, CopyLeavesPaddingAlone) {
    MatrixCommon common;
    auto X = own(allocateDense(3, 2, 5, 1, common), common);
    for (int k = 0; k < 10; ++k) X->realValues()[k] = k;
    auto Y = own(copyDense(X.get(), common), common);
    ASSERT_TRUE(Y);
    EXPECT_EQ(Y->leadingDim, 5u);
    for (int j = 0; j < 2; ++j)
        for (int i = 0; i < 3; ++i) EXPECT_EQ(Y->realValues()[i + 5 * j], double(i + 5 * j));
    auto Z = own(allocateDense(2, 2, 2, 3, common), common);
    for (int k = 0; k < 4; ++k) {
        Z->realValues()[k] = k;
        Z->imagValues[k] = -k;
    }
    auto W = own(copyDense(Z.get(), common), common);
    EXPECT_EQ(W->imagValues[3], -3.0);
    EXPECT_FALSE(copyDenseReal(X.get(), Z.get()));
}

TEST(QuarnDense, VectorOperations) {
    MatrixCommon common;
    // Contiguous: parallel over blocks of eight; the result does not depend on the threads.
    const uint64_t n = 100003;
    auto x = own(allocateDense(n, 1, n, 1, common), common);
    for (uint64_t k = 0; k < n; ++k) x->realValues()[k] = double(k % 13) - 6.5;
    std::vector<double> reference;
    for (int threads : {1, 2, 4}) {
        Tarvo::OpenMpThreadScope scope(threads);
        auto y = own(onesDense(n, 1, 1, common), common);
        axpyDense(y.get(), 0.25, x.get());
        std::vector<double> result(y->realValues(), y->realValues() + n);
        if (reference.empty()) reference = result;
        EXPECT_EQ(result, reference);
    }
    EXPECT_EQ(reference[7], 1.0 + 0.25 * 0.5);
    // Strided: only the rows of each column.
    auto a = own(allocateDense(2, 2, 3, 1, common), common);
    auto b = own(allocateDense(2, 2, 2, 1, common), common);
    std::fill(a->realValues(), a->realValues() + 6, 1.0);
    std::fill(b->realValues(), b->realValues() + 4, 2.0);
    axpyDense(a.get(), 3.0, b.get());
    EXPECT_EQ(std::vector<double>(a->realValues(), a->realValues() + 6), (std::vector<double>{7, 7, 1, 7, 7, 1}));
    scaleDense(a.get(), 0.5);
    EXPECT_EQ(std::vector<double>(a->realValues(), a->realValues() + 6), (std::vector<double>{3.5, 3.5, 1, 3.5, 3.5, 1}));
    auto s = own(allocateDense(3, 1, 3, 1, common), common);
    copyDenseValues(vectorOf(common, {1, 2, 3}).get(), s.get());
    EXPECT_EQ(s->realValues()[2], 3.0);
}

TEST(QuarnDense, TwoPartialSumsShowInTheResult) {
    MatrixCommon common;
    // Entries 0..3 and 8 go to the first sum, 4..7 to the second. Added one by one, every 1
    // would vanish next to 1e16.
    auto x = vectorOf(common, {1e16, 1, 1, 1, 1, 1, 1, 1, -1e16});
    auto ones = vectorOf(common, std::vector<double>(9, 1.0));
    EXPECT_EQ(dotDense(x.get(), ones.get()), 4.0);
    auto squares = vectorOf(common, {1e8, 1, 1, 1, 1, 1, 1, 1, 1});
    EXPECT_EQ(sumSquaresDense(squares.get()), 1e16 + 4);
}

TEST(QuarnDense, MagnitudeHistogram) {
    MatrixCommon common;
    auto x = vectorOf(common, {5, 0.5, 500, 1, 0, 1e30});
    testing::internal::CaptureStdout();
    DenseMatrix::printMagnitudeHistogram(x.get());
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "10^{-1}: 2 (50 %)\n10^{0}: 1 (25 %)\n10^{1}: 1 (25 %)\n10^{1} col: 2\n10^{1} col: 5\n");
    auto nothing = vectorOf(common, {0, std::nan(""), INFINITY});
    testing::internal::CaptureStdout();
    DenseMatrix::printMagnitudeHistogram(nothing.get());
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    auto third = vectorOf(common, {5, 50, 0.5});
    testing::internal::CaptureStdout();
    DenseMatrix::printMagnitudeHistogram(third.get());
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "10^{-1}: 1 (33.3333 %)\n10^{0}: 2 (66.6667 %)\n10^{0} col: 0\n10^{0} col: 1\n");
}

}  // namespace
