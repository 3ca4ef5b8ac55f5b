#pragma once
// A small owner of an SDP block matrix for the tests of the SDP mathematics.
#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <random>
#include <vector>

#include "ipm/algebra/TvxSdpBlockMat.h"
#include "ipm/model/TvxSdpIpsMath.h"
#include "model/SdpDataBlockMatrix.h"

namespace sdptest {

// A block matrix of the given blocks (order > 0 dense, < 0 diagonal), zeroed, freed at the end.
struct Mat {
    Tarvo::SdpBlockStructure m;
    explicit Mat(std::initializer_list<int32_t> orders) : Mat(std::vector<int32_t>(orders)) {}
    explicit Mat(const std::vector<int32_t>& orders) {
        EXPECT_EQ(m.allocateBlocks(int32_t(orders.size())), 0);
        int32_t k = 0;
        for (int32_t o : orders)
            EXPECT_EQ(m.allocateBlock(++k, o > 0 ? Tarvo::SdpBlockKind::Dense : Tarvo::SdpBlockKind::Diagonal,
                                      o > 0 ? o : -o, true),
                      0);
    }
    ~Mat() { Tarvo::freeBlockMatrix(m); }
    Mat(const Mat&) = delete;
    Mat& operator=(const Mat&) = delete;
    Tarvo::SdpDataBlock& operator[](int32_t k) { return m.blocks[k]; }
    // Entry (r, c), 1-based, of a dense block.
    double& at(int32_t k, int32_t r, int32_t c) { return m.blocks[k].data[int64_t(c - 1) * m.blocks[k].order + r - 1]; }
};

// A random symmetric positive definite matrix of order n by columns: B B' + n I.
inline std::vector<double> randomSpd(int32_t n, uint32_t seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> value(-1, 1);
    std::vector<double> b(size_t(n) * n), a(size_t(n) * n, 0.0);
    for (double& x : b) x = value(rng);
    for (int32_t i = 0; i < n; ++i)
        for (int32_t j = 0; j < n; ++j) {
            double sum = i == j ? n : 0.0;
            for (int32_t k = 0; k < n; ++k) sum += b[size_t(k) * n + i] * b[size_t(k) * n + j];
            a[size_t(j) * n + i] = sum;
        }
    return a;
}

// Random entries in [-1, 1] in every block, a dense block symmetric unless asked otherwise.
inline void fillRandom(Mat& a, uint32_t seed, bool symmetric = true) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> value(-1, 1);
    for (int32_t k = 1; k <= a.m.blockCount; ++k) {
        Tarvo::SdpDataBlock& b = a[k];
        const int32_t n = b.order;
        b.uniformValue = Tarvo::kSdpUniformGeneral;
        if (b.kind == Tarvo::SdpBlockKind::Diagonal) {
            for (int32_t i = 1; i <= n; ++i) b.data[i] = value(rng);
            continue;
        }
        for (int32_t c = 0; c < n; ++c)
            for (int32_t r = 0; r <= c; ++r) {
                b.data[c * n + r] = value(rng);
                b.data[r * n + c] = symmetric ? b.data[c * n + r] : value(rng);
            }
    }
}

}  // namespace sdptest
