// Dense Cholesky kernels of one supernode's diagonal block with pivot replacement: a
// left-looking column kernel for blocks of up to three columns and a left-looking tiled
// kernel on 8 x 8 tiles for wider blocks, whose tile updates and tile solves use 256-bit
// vectors with fused multiply-add when the processor has them.
#include <immintrin.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>

#include "core/platform/Processor.h"
#include "sparse/factor/Factorize.h"

namespace Tarvo::quarn {

namespace {

constexpr int32_t kTile = 8;
constexpr int32_t kTileEntries = kTile * kTile;
// The diagonal of the padding columns of the last tile: accepted by any pivot rule and too
// large to disturb anything.
constexpr double kPaddingPivot = 1e128;
// Pivots from here on receive no shift.
constexpr double kUnshiftedPivot = 1e10;
constexpr int32_t kNegativePivotPenalty = 10000000;

// The pivot rule for the pivot d of column j: the shift, then the tolerance test with the
// replacement. Returns false when the replacement count has reached the limit.
inline bool pivotRule(double& d, double tolerance, double replacement, uint8_t* flag, const double shift[2],
                      int32_t limit, int32_t& count, double& worstPivot) {
    if (d < kUnshiftedPivot) d = d + (d * shift[1] + shift[0]);
    if (tolerance > d) {
        *flag = uint8_t(*flag | 2);
        if (d < -1.0) count += kNegativePivotPenalty;
        worstPivot = d;
        count += 1;
        d = replacement;
        if (count >= limit) return false;
    }
    return true;
}

// ---- Tile operations: the scalar forms -------------------------------------------------

// tile -= rowI * rowW' over k columns (rowI, rowW: 8-row panels, column k at 8 k).
void updateTileScalar(double* tile, const double* rowI, const double* rowW, int32_t k) {
    for (int32_t p = 0; p < k; ++p) {
        const double* a = rowI + kTile * p;
        const double* b = rowW + kTile * p;
        for (int32_t c = 0; c < kTile; ++c) {
            const double bc = b[c];
            double* t = tile + kTile * c;
            for (int32_t r = 0; r < kTile; ++r) t[r] -= a[r] * bc;
        }
    }
}

// tile := tile * L^-T with the factored diagonal tile L.
void solveTileScalar(double* tile, const double* diag) {
    for (int32_t c = 0; c < kTile; ++c) {
        double* x = tile + kTile * c;
        for (int32_t m = 0; m < c; ++m) {
            const double l = diag[c + kTile * m];
            const double* y = tile + kTile * m;
            for (int32_t r = 0; r < kTile; ++r) x[r] -= y[r] * l;
        }
        const double inverse = 1.0 / diag[c + kTile * c];
        for (int32_t r = 0; r < kTile; ++r) x[r] *= inverse;
    }
}

// ---- Tile operations: 256-bit vectors with fused multiply-add --------------------------

__attribute__((target("avx2,fma"))) void updateTileVector(double* tile, const double* rowI, const double* rowW,
                                                          int32_t k) {
    // Two passes of four columns: eight accumulators, two column halves and a broadcast fit
    // in the sixteen registers.
    for (int32_t half = 0; half < 2; ++half) {
        double* t = tile + kTile * 4 * half;
        __m256d a0 = _mm256_loadu_pd(t), a1 = _mm256_loadu_pd(t + 4);
        __m256d b0 = _mm256_loadu_pd(t + 8), b1 = _mm256_loadu_pd(t + 12);
        __m256d c0 = _mm256_loadu_pd(t + 16), c1 = _mm256_loadu_pd(t + 20);
        __m256d d0 = _mm256_loadu_pd(t + 24), d1 = _mm256_loadu_pd(t + 28);
        const double* w = rowW + 4 * half;
        for (int32_t p = 0; p < k; ++p) {
            const __m256d x0 = _mm256_loadu_pd(rowI + kTile * p);
            const __m256d x1 = _mm256_loadu_pd(rowI + kTile * p + 4);
            const double* y = w + kTile * p;
            __m256d s = _mm256_broadcast_sd(y);
            a0 = _mm256_fnmadd_pd(x0, s, a0);
            a1 = _mm256_fnmadd_pd(x1, s, a1);
            s = _mm256_broadcast_sd(y + 1);
            b0 = _mm256_fnmadd_pd(x0, s, b0);
            b1 = _mm256_fnmadd_pd(x1, s, b1);
            s = _mm256_broadcast_sd(y + 2);
            c0 = _mm256_fnmadd_pd(x0, s, c0);
            c1 = _mm256_fnmadd_pd(x1, s, c1);
            s = _mm256_broadcast_sd(y + 3);
            d0 = _mm256_fnmadd_pd(x0, s, d0);
            d1 = _mm256_fnmadd_pd(x1, s, d1);
        }
        _mm256_storeu_pd(t, a0);
        _mm256_storeu_pd(t + 4, a1);
        _mm256_storeu_pd(t + 8, b0);
        _mm256_storeu_pd(t + 12, b1);
        _mm256_storeu_pd(t + 16, c0);
        _mm256_storeu_pd(t + 20, c1);
        _mm256_storeu_pd(t + 24, d0);
        _mm256_storeu_pd(t + 28, d1);
    }
}

__attribute__((target("avx2,fma"))) void solveTileVector(double* tile, const double* diag) {
    for (int32_t c = 0; c < kTile; ++c) {
        double* x = tile + kTile * c;
        __m256d x0 = _mm256_loadu_pd(x), x1 = _mm256_loadu_pd(x + 4);
        for (int32_t m = 0; m < c; ++m) {
            const __m256d l = _mm256_broadcast_sd(diag + c + kTile * m);
            x0 = _mm256_fnmadd_pd(_mm256_loadu_pd(tile + kTile * m), l, x0);
            x1 = _mm256_fnmadd_pd(_mm256_loadu_pd(tile + kTile * m + 4), l, x1);
        }
        const __m256d inverse = _mm256_set1_pd(1.0 / diag[c + kTile * c]);
        _mm256_storeu_pd(x, _mm256_mul_pd(x0, inverse));
        _mm256_storeu_pd(x + 4, _mm256_mul_pd(x1, inverse));
    }
}

bool detectVectorCholesky() { return avx2AndFmaUsable(processorFeatures()); }

std::atomic<bool>& vectorForm() {
    static std::atomic<bool> form{detectVectorCholesky()};
    return form;
}

// Factors the diagonal tile of tile column W in place (columns from `first` = 8 W on). The
// padding rows and columns of the last tile (at or beyond nscol) hold zeros off the diagonal,
// so they neither change the real columns nor are read back: only the real ones are factored.
bool factorDiagonalTile(double* tile, int32_t first, int32_t nscol, double tolerance, double replacement,
                        uint8_t* flags, const double shift[2], int32_t limit, int32_t& count, double& worstPivot) {
    const int32_t live = std::min(kTile, nscol - first);
    for (int32_t j = 0; j < live; ++j) {
        double* column = tile + kTile * j;
        double d = column[j];
        if (!pivotRule(d, tolerance, replacement, flags + first + j, shift, limit, count, worstPivot)) {
            column[j] = d;
            return false;
        }
        const double root = std::sqrt(d);
        column[j] = root;
        const double inverse = 1.0 / root;
        for (int32_t r = j + 1; r < live; ++r) column[r] *= inverse;
        for (int32_t c = j + 1; c < live; ++c) {
            const double lc = column[c];
            double* target = tile + kTile * c;
            for (int32_t r = c; r < live; ++r) target[r] -= column[r] * lc;
        }
    }
    for (int32_t j = live; j < kTile; ++j) tile[j * (kTile + 1)] = std::sqrt(kPaddingPivot);
    return true;
}

}  // namespace

bool vectorCholeskyAvailable() { return detectVectorCholesky(); }

bool useVectorCholesky(bool vector) {
    vectorForm().store(vector && detectVectorCholesky());
    return vectorForm().load();
}

uint64_t denseCholeskyWorkspace(int32_t nscol) {
    const uint64_t g = uint64_t(std::max(nscol, 0) + kTile - 1) / kTile;
    return g * (g + 1) / 2 * kTileEntries + kTile;
}

int32_t columnCholesky(int32_t nscol, int32_t ld, double* A, double tolerance, double replacement, uint8_t* flags,
                       const double shift[2], int32_t limit, double& worstPivot) {
    worstPivot = 10.0;
    int32_t count = 0;
    for (int32_t j = 0; j < nscol; ++j) {
        double* column = A + int64_t(j) * ld;
        for (int32_t k = 0; k < j; ++k) {
            const double* previous = A + int64_t(k) * ld;
            const double ljk = previous[j];
            for (int32_t i = j; i < nscol; ++i) column[i] -= ljk * previous[i];
        }
        double d = column[j];
        const bool goOn = pivotRule(d, tolerance, replacement, flags + j, shift, limit, count, worstPivot);
        column[j] = d;
        if (!goOn) return count;
        const double root = std::sqrt(d);
        column[j] = root;
        for (int32_t i = j + 1; i < nscol; ++i) column[i] /= root;
    }
    return count;
}

int32_t blockedCholesky(int32_t nscol, int32_t ld, double* A, double* workspace, double tolerance,
                        double replacement, uint8_t* flags, const double shift[2], int32_t limit,
                        double& worstPivot) {
    const int32_t g = (nscol + kTile - 1) / kTile;
    // The tiles start at a 64-byte boundary inside the workspace's 8 doubles of slack.
    const uintptr_t misaligned = (reinterpret_cast<uintptr_t>(workspace) / sizeof(double)) % kTile;
    double* tiles = workspace + (misaligned ? kTile - misaligned : 0);
    auto tileAt = [tiles](int32_t I, int32_t J) { return tiles + (int64_t(I) * (I + 1) / 2 + J) * kTileEntries; };

    // Pack the lower square by tiles; rows and columns beyond nscol are zero.
    for (int32_t I = 0; I < g; ++I)
        for (int32_t J = 0; J <= I; ++J) {
            double* tile = tileAt(I, J);
            for (int32_t c = 0; c < kTile; ++c) {
                const int32_t col = kTile * J + c;
                const int32_t rows = std::clamp(nscol - kTile * I, 0, kTile);
                double* t = tile + kTile * c;
                if (col < nscol) {
                    const double* source = A + int64_t(col) * ld + kTile * I;
                    std::copy(source, source + rows, t);
                    std::fill(t + rows, t + kTile, 0.0);
                } else {
                    std::fill(t, t + kTile, 0.0);
                }
            }
        }
    const int32_t r = nscol % kTile;
    if (r > 0) {
        double* last = tileAt(g - 1, g - 1);
        for (int32_t c = r; c < kTile; ++c) last[c + kTile * c] = kPaddingPivot;
    }

    const bool vector = vectorForm().load(std::memory_order_relaxed);
    int32_t count = 0;
    for (int32_t W = 0; W < g; ++W) {
        const double* rowW = tileAt(W, 0);
        double* diag = tileAt(W, W);
        for (int32_t I = W; I < g; ++I) {
            double* tile = tileAt(I, W);
            if (vector)
                updateTileVector(tile, tileAt(I, 0), rowW, kTile * W);
            else
                updateTileScalar(tile, tileAt(I, 0), rowW, kTile * W);
            if (I == W) {
                if (!factorDiagonalTile(tile, kTile * W, nscol, tolerance, replacement, flags, shift, limit, count,
                                        worstPivot))
                    return count;
            } else if (vector) {
                solveTileVector(tile, diag);
            } else {
                solveTileScalar(tile, diag);
            }
        }
    }

    // Unpack the tiles into the square (whole tiles, the first nscol rows and columns).
    for (int32_t I = 0; I < g; ++I)
        for (int32_t J = 0; J <= I; ++J) {
            const double* tile = tileAt(I, J);
            const int32_t rows = std::min(kTile, nscol - kTile * I);
            for (int32_t c = 0; c < kTile && kTile * J + c < nscol; ++c) {
                const double* t = tile + kTile * c;
                std::copy(t, t + rows, A + int64_t(kTile * J + c) * ld + kTile * I);
            }
        }
    return count;
}

int32_t denseCholeskyReplace(int32_t nscol, int32_t ld, double* block, double* workspace, double tolerance,
                             double replacement, uint8_t* flags, const double shift[2], int32_t limit,
                             double& worstPivot) {
    if (nscol <= 3)
        return columnCholesky(nscol, ld, block, tolerance, replacement, flags, shift, limit, worstPivot);
    return blockedCholesky(nscol, ld, block, workspace, tolerance, replacement, flags, shift, limit, worstPivot);
}

}  // namespace Tarvo::quarn
