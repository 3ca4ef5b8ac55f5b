// Kernels around the dense Schur matrix and the low-rank residual: triangle copies and the
// restore after a failed factorisation, the sparse dot product and the residual on both sides
// of their parallel thresholds.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "ipm/model/TvxSdpIpsLinSys.h"
#include "ipm/model/TvxSdpSchurKernels.h"

using namespace Tarvo;

namespace {

TEST(SdpSchurKernels, RestoreAfterAFailedFactorisationGivesTheMatrixBackBitForBit) {
    for (int32_t threads : {1, 3}) {
        for (int32_t m : {1, 2, 65, 200}) {
            const int32_t ld = m + 3;
            std::mt19937 rng(static_cast<uint32_t>(m));
            std::uniform_real_distribution<double> value(-1, 1);
            std::vector<double> M(size_t(ld) * m, 0.0);
            for (int32_t c = 0; c < m; ++c)
                for (int32_t r = 0; r <= c; ++r) M[size_t(c) * ld + r] = value(rng) / 3.0;  // upper only
            // Positive definite but for the last pivot: the failed factorisation overwrites the
            // whole upper triangle first.
            for (int32_t c = 0; c < m; ++c) M[size_t(c) * ld + c] = c + 1 < m ? 1.0 + m / 3.0 : -1000.0;
            mirrorUpperToLower(m, ld, M.data(), threads);
            const std::vector<double> before = M;
            std::vector<double> saved(size_t(m) + 1);
            for (int32_t i = 0; i < m; ++i) saved[size_t(i) + 1] = M[size_t(i) * ld + i];
            for (int32_t i = 0; i < m; ++i) M[size_t(i) * ld + i] += 0.5;  // regularisation
            int32_t info = 0;
            ASSERT_EQ(schurFactorDense(m, ld, M.data(), nullptr, nullptr, kSchurCholesky, info, 1), 0);
            EXPECT_EQ(info, m);
            restoreSchurMatrix(m, ld, M.data(), saved.data(), threads);
            for (size_t k = 0; k < M.size(); ++k) ASSERT_EQ(M[k], before[k]) << m << " " << k;
        }
    }
}

TEST(SdpSchurKernels, SparseDotAndResidualEqualTheSerialResultsAroundTheirThresholds) {
    std::mt19937 rng(9);
    std::uniform_real_distribution<double> value(-1, 1);
    std::vector<double> data(50000);
    for (double& x : data) x = value(rng);
    for (int64_t e : {int64_t(20000), int64_t(20001), int64_t(30000)}) {
        std::vector<double> values(size_t(e) + 1);
        std::vector<int64_t> positions(size_t(e) + 1);
        double serial = 0.0, magnitude = 0.0;
        for (int64_t k = 1; k <= e; ++k) {
            values[size_t(k)] = value(rng);
            positions[size_t(k)] = int64_t(rng() % data.size());
            serial += values[size_t(k)] * data[size_t(positions[size_t(k)])];
            magnitude += std::fabs(values[size_t(k)] * data[size_t(positions[size_t(k)])]);
        }
        EXPECT_NEAR(sdpSparseDot(e, values.data(), positions.data(), data.data(), 3), serial, 1e-14 * magnitude) << e;
        EXPECT_EQ(sdpSparseDot(e, values.data(), positions.data(), data.data(), 1), serial) << e;
    }
    for (int32_t m : {6999, 7000, 7001}) {
        std::vector<double> v(size_t(m) + 2), b(size_t(m) + 2), out(size_t(m) + 2, 99.0);
        for (int32_t i = 1; i <= m; ++i) v[size_t(i)] = value(rng), b[size_t(i)] = value(rng);
        lowRankResidual(m, v.data(), 0.75, b.data(), out.data(), 3);
        for (int32_t i = 1; i <= m; ++i) ASSERT_EQ(out[size_t(i)], v[size_t(i)] * 0.75 - b[size_t(i)]) << m << " " << i;
        EXPECT_EQ(out[0], 99.0);
        EXPECT_EQ(out[size_t(m) + 1], 99.0);
    }
}

}  // namespace
