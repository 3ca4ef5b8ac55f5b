// The framework's vector kernels and aligned storage, each against a naive loop on seeded
// random data, and their fatal errors.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "ipm/algebra/TvxBlas.h"
#include "IpmTestSupport.h"

using namespace Tarvo;
using ipmtest::expectFatal;

namespace {

TEST(SimdAlignment, ChosenFromTheRecordedFeatureWords) {
    struct Case {
        int32_t highestLeaf;
        uint32_t leaf1Ecx, leaf1Edx, leaf7Ebx;
        int expected;
    };
    const Case cases[] = {
        {7, 0, 1u << 26, 1u << 16, 64},                 // AVX-512F
        {7, 0, 1u << 26, (1u << 5) | (1u << 27), 64},  // AVX-512ER
        {7, 1u << 28, 1u << 26, 1u << 5, 32},          // AVX2, no AVX-512
        {1, 1u << 28, 1u << 26, 0, 32},                // AVX only
        {1, 0, 1u << 26, 0, 16},                       // SSE2 only
        {0, 0, 0, 0, 8},                               // highest leaf 0: every word zero
    };
    for (const Case& c : cases) {
        ProcessorFeatures f;
        f.highestLeaf = c.highestLeaf;
        f.leaf1Ecx = c.leaf1Ecx;
        f.leaf1Edx = c.leaf1Edx;
        f.leaf7Ebx = c.leaf7Ebx;
        EXPECT_EQ(simdAlignmentFor(f), c.expected);
    }
    EXPECT_EQ(getSimdAlignment(), simdAlignmentFor(processorFeatures()));
}

TEST(AlignedStorage, ZeroBytesIsAlignedAndReallocKeepsContents) {
    const auto align = uintptr_t(getSimdAlignment());
    void* p = ipsAlignedAlloc(0);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(uintptr_t(p) % align, 0u);
    ipsAlignedFree(p);

    int32_t* a = ipsAllocArray<int32_t>(5);
    for (int i = 0; i < 5; ++i) a[i] = 10 + i;
    a = ipsReallocArray(a, 1000);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(uintptr_t(a) % align, 0u);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(a[i], 10 + i);
    a = ipsReallocArray(a, 2);
    EXPECT_EQ(a[0], 10);
    EXPECT_EQ(a[1], 11);
    ipsAlignedFree(a);
    ipsAlignedFree(nullptr);
    EXPECT_EQ(ipsAllocArray<double>(int64_t(1) << 62), nullptr);  // byte size does not fit
}

TEST(VectorKernels, CopiesMatchNaiveLoopsForStridesAndOverlaps) {
    std::mt19937 rng(11);
    const int strides[][2] = {{1, 1}, {1, 4}, {2, 3}, {3, 1}};
    for (int n = 0; n <= 17; ++n) {
        for (const auto& s : strides) {
            const auto x = ipmtest::randomDoubles(rng, 3 * n + 1);
            std::vector<double> y(size_t(4 * n + 1), -7.0), expected = y;
            for (int k = 0; k < n; ++k) expected[size_t(k * s[1])] = x[size_t(k * s[0])];
            copyDoubleVector(n, x.data(), s[0], y.data(), s[1]);
            EXPECT_EQ(y, expected) << "n " << n << " strides " << s[0] << "," << s[1];
        }
        // Overlapping unit-stride copies in both directions, doubles and ints.
        for (int shift = -3; shift <= 3; ++shift) {
            auto buffer = ipmtest::randomDoubles(rng, n + 8);
            std::vector<int32_t> ints(buffer.size());
            for (size_t i = 0; i < ints.size(); ++i) ints[i] = int32_t(i * 7 + 1);
            const std::vector<double> before = buffer;
            const std::vector<int32_t> intsBefore = ints;
            copyDoubleVector(n, buffer.data() + 4, 1, buffer.data() + 4 + shift, 1);
            copyIntVector(n, ints.data() + 4, ints.data() + 4 + shift);
            for (int k = 0; k < n; ++k) {
                EXPECT_EQ(buffer[size_t(4 + shift + k)], before[size_t(4 + k)]);
                EXPECT_EQ(ints[size_t(4 + shift + k)], intsBefore[size_t(4 + k)]);
            }
        }
    }
    double a[9] = {0, 1, 2, 3, 4, 5, 6, 7, 8};
    copyDoubleVector(5, a, 1, a + 2, 1);
    const double expected[9] = {0, 1, 0, 1, 2, 3, 4, 7, 8};
    EXPECT_EQ(std::memcmp(a, expected, sizeof a), 0);
}

TEST(VectorKernels, FillsPermutationsNegationAndShiftMatchNaiveLoops) {
    std::mt19937 rng(12);
    for (int n = 0; n <= 17; ++n) {
        const auto src = ipmtest::randomDoubles(rng, n);
        const auto perm = ipmtest::randomPermutation(rng, n);
        std::vector<int32_t> isrc(static_cast<size_t>(n));
        for (int k = 0; k < n; ++k) isrc[size_t(k)] = int32_t(rng() % 1000);
        for (int mode = 0; mode <= 2; ++mode) {
            for (const int32_t* p : {perm.data(), static_cast<const int32_t*>(nullptr)}) {
                std::vector<double> dst(size_t(n), 99.0), want(size_t(n), 99.0);
                std::vector<int32_t> idst(size_t(n), 99), iwant(size_t(n), 99);
                for (int k = 0; k < n && mode < 2; ++k) {
                    const size_t from = size_t(mode == 1 && p ? p[k] : k);
                    const size_t to = size_t(mode == 0 && p ? p[k] : k);
                    want[to] = src[from];
                    iwant[to] = isrc[from];
                }
                permuteDoubleVector(src.data(), dst.data(), p, n, mode);
                permuteIntVector(isrc.data(), idst.data(), p, n, mode);
                EXPECT_EQ(dst, want) << "n " << n << " mode " << mode << (p ? "" : " null perm");
                EXPECT_EQ(idst, iwant);
            }
        }
        std::vector<double> neg = src;
        negateVector(n, neg.data());
        for (int k = 0; k < n; ++k) EXPECT_EQ(neg[size_t(k)], -src[size_t(k)]);
        std::vector<int32_t> shifted = isrc;
        addToIntVector(n, shifted.data(), -1);
        for (int k = 0; k < n; ++k) EXPECT_EQ(shifted[size_t(k)], isrc[size_t(k)] - 1);
        std::vector<int32_t> filled(size_t(n) + 1, 5);
        fillIntVector(n, filled.data(), 0);
        std::vector<double> dfilled(size_t(n) + 1, 5.0);
        blasFill(n, dfilled.data(), 2.5);
        for (int k = 0; k < n; ++k) {
            EXPECT_EQ(filled[size_t(k)], 0);
            EXPECT_EQ(dfilled[size_t(k)], 2.5);
        }
        EXPECT_EQ(filled[size_t(n)], 5);
        EXPECT_EQ(dfilled[size_t(n)], 5.0);
    }
    int32_t abc[3] = {'a', 'b', 'c'}, out[3] = {0, 0, 0};
    const int32_t p[3] = {2, 0, 1};
    permuteIntVector(abc, out, p, 3, 0);
    EXPECT_EQ(out[0], 'b');
    EXPECT_EQ(out[1], 'c');
    EXPECT_EQ(out[2], 'a');
    double z[2] = {0.0, -3.5};
    negateVector(2, z);
    EXPECT_TRUE(std::signbit(z[0]));
    EXPECT_EQ(z[1], 3.5);
}

TEST(VectorKernels, NegativeLengthsAreFatalAfterTheEarlyReturns) {
    double a[4] = {1, 2, 3, 4}, b[4] = {};
    int32_t ia[4] = {1, 2, 3, 4};
    copyDoubleVector(-1, a, 1, a, 1);  // same address: silent
    copyIntVector(-1, ia, ia);
    addToIntVector(-4, ia, 0);  // c = 0: silent
    fillIntVector(-3, ia, 9);   // treated as 0
    permuteIntVector(ia, ia, nullptr, -2, 0);
    expectFatal([&] { copyDoubleVector(-1, a, 1, b, 1); }, "src/Ips/Util/Algebra/TvxBlas", 276, -1);
    expectFatal([&] { copyIntVector(-1, ia, ia + 1); }, "src/Ips/Util/Algebra/TvxBlas", 276, -1);
    expectFatal([&] { negateVector(-1, a); }, "src/Ips/Util/Algebra/TvxBlas", 740, -1);
    expectFatal([&] { addToIntVector(-4, ia, 1); }, "src/Ips/Util/Algebra/TvxBlas", 1322, -1);
    EXPECT_EQ(ia[0], 1);
}

}  // namespace
