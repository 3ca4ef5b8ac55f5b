#pragma once
// Helpers of the normal-matrix product tests: owned matrices and per-thread work vectors.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "IpmTestSupport.h"
#include "ipm/algebra/IpsObjects.h"
#include "ipm/algebra/TvxMatCmp.h"

namespace ipmtest {

using namespace Tarvo;

using Owned = AlignedPtr<TvxMatCmp>;

inline Owned transposeOf(const TvxMatCmp& a) {
    TvxMatCmp* t = nullptr;
    EXPECT_EQ(a.transpose(&t, 1), 0);
    return Owned(t);
}

inline Owned emptyMatrix() {
    TvxMatCmp* c = nullptr;
    EXPECT_EQ(createEmptyMatCmp(&c, nullptr), 0);
    return Owned(c);
}

// Per-thread vectors of the numeric product.
struct Workspace {
    std::vector<std::vector<double>> work, scattered, compact;
    std::vector<double*> workPtr, scatteredPtr, compactPtr;
    std::vector<double> zeros;
    Workspace(int threads, int32_t m, int32_t n) : zeros(size_t(std::max(m, 1)), 0.0) {
        for (int t = 0; t < threads; ++t) {
            work.emplace_back(size_t(m) + 1, 7.0);  // not clean: the product zeroes what it uses
            scattered.emplace_back(size_t(n) + 1, 0.0);
            compact.emplace_back(size_t(n) + 1, 0.0);
        }
        for (int t = 0; t < threads; ++t) {
            workPtr.push_back(work[size_t(t)].data());
            scatteredPtr.push_back(scattered[size_t(t)].data());
            compactPtr.push_back(compact[size_t(t)].data());
        }
    }
};

}  // namespace ipmtest
