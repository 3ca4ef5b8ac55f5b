#include "ipm/model/TvxSdpSchurKernels.h"

#include <algorithm>

namespace Tarvo {
namespace {

// Triangles of at most this order are copied on the calling thread alone.
constexpr int32_t kSerialTriangleOrder = 64;

// One triangle copied onto the other: column i of the lower part from row i of the upper
// (toLower) or the reverse. Each i writes its own column (row) only.
void copyTriangle(int32_t m, int32_t ld, double* M, bool toLower, int32_t threads) {
    const int64_t stride = ld;
#pragma omp parallel for schedule(dynamic, 64) num_threads(std::max(threads, 1)) if (threads > 1 && m > kSerialTriangleOrder)
    for (int32_t i = 0; i < m - 1; ++i)
        for (int32_t j = i; j < m; ++j) {
            double& lower = M[i * stride + j];  // (j, i)
            double& upper = M[j * stride + i];  // (i, j)
            if (toLower)
                lower = upper;
            else
                upper = lower;
        }
}

}  // namespace

void mirrorUpperToLower(int32_t m, int32_t ld, double* M, int32_t threads) { copyTriangle(m, ld, M, true, threads); }

void restoreUpperFromLower(int32_t m, int32_t ld, double* M, int32_t threads) {
    copyTriangle(m, ld, M, false, threads);
}

void restoreSchurMatrix(int32_t m, int32_t ld, double* M, const double* savedDiagonal, int32_t threads) {
    restoreUpperFromLower(m, ld, M, threads);
    for (int32_t i = 0; i < m; ++i) M[int64_t(i) * ld + i] = savedDiagonal[i + 1];
}

double sdpSparseDot(int64_t e, const double* values, const int64_t* positions, const double* data, int32_t threads) {
    double sum = 0.0;
    if (e < kSdpParallelDotEntries || threads <= 1) {
        for (int64_t k = 1; k <= e; ++k) sum += values[k] * data[positions[k]];
        return sum;
    }
#pragma omp parallel for schedule(dynamic, 64) num_threads(threads) reduction(+ : sum)
    for (int64_t k = 1; k <= e; ++k) sum += values[k] * data[positions[k]];
    return sum;
}

void lowRankResidual(int32_t m, const double* v, double s, const double* b, double* out, int32_t threads) {
    if (m < kSdpParallelResidualRows || threads <= 1) {
        for (int32_t i = 1; i <= m; ++i) out[i] = v[i] * s - b[i];
        return;
    }
    const int32_t paired = m - m % 2;
#pragma omp parallel for schedule(dynamic, 64) num_threads(threads)
    for (int32_t i = 1; i <= paired; i += 2) {
        out[i] = v[i] * s - b[i];
        out[i + 1] = v[i + 1] * s - b[i + 1];
    }
    if (paired < m) out[m] = v[m] * s - b[m];
}

}  // namespace Tarvo
