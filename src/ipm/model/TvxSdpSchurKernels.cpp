#include "ipm/model/TvxSdpSchurKernels.h"

#include <algorithm>

namespace Tarvo {
namespace {

// Triangles of at most this order are copied on the calling thread alone.
constexpr int32_t kSerialTriangleOrder = 64;
// Tiles of kTile x kTile entries: the strided side of a copy stays in cache while the other
// side is walked along its columns.
constexpr int32_t kTile = 64;

// One triangle copied onto the other, tile by tile: toLower M(j, i) := M(i, j) for j >= i,
// else M(i, j) := M(j, i). The tiles of one block column of the written triangle belong to one
// thread (its columns i of the lower part, or columns j of the upper part), so no two threads
// write one entry; the copies are exact, whatever the order.
void copyTriangle(int32_t m, int32_t ld, double* M, bool toLower, int32_t threads) {
    const int64_t stride = ld;
    const int32_t tiles = (m + kTile - 1) / kTile;
#pragma omp parallel for schedule(dynamic, 1) num_threads(std::max(threads, 1)) if (threads > 1 && m > kSerialTriangleOrder)
    for (int32_t b = 0; b < tiles; ++b) {
        const int32_t b0 = b * kTile, b1 = std::min(m, b0 + kTile);
        if (toLower) {
            // Columns i of block b of the lower part, rows j >= i, a tile of rows at a time.
            for (int32_t j0 = b0; j0 < m; j0 += kTile) {
                const int32_t j1 = std::min(m, j0 + kTile);
                for (int32_t i = b0; i < b1; ++i)
                    for (int32_t j = std::max(i, j0); j < j1; ++j) M[i * stride + j] = M[j * stride + i];
            }
        } else {
            // Columns j of block b of the upper part, rows i <= j.
            for (int32_t i0 = 0; i0 < b1; i0 += kTile) {
                const int32_t i1 = std::min(b1, i0 + kTile);
                for (int32_t j = b0; j < b1; ++j)
                    for (int32_t i = i0; i < std::min(i1, j + 1); ++i) M[j * stride + i] = M[i * stride + j];
            }
        }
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
