// Dense block of the basis LU: serial LU with partial pivoting and its solves for small
// blocks, LAPACK for large ones. Both produce and read the same getrf layout.
#include "simplex/lu/DenseBlock.h"

#include <cfloat>
#include <cmath>
#include <utility>

#include "core/Lapack.h"
#include "core/SimdLoops.h"

namespace Tarvo::denseblock {

namespace {

// Right-looking elimination; the trailing update runs over pairs of columns so that the
// pivot column is read once per pair.
int factorSerial(int d, double* a, int32_t* pivots) {
    int info = 0;
    const int64_t ld = d;
    for (int k = 0; k < d; ++k) {
        double* ck = a + k * ld;
        int p = k;
        double best = std::fabs(ck[k]);
        for (int i = k + 1; i < d; ++i) {
            const double v = std::fabs(ck[i]);
            if (v > best) {
                best = v;
                p = i;
            }
        }
        pivots[k] = p + 1;
        if (ck[p] == 0.0) {
            if (info == 0) info = k + 1;
            continue;
        }
        if (p != k)
            for (int j = 0; j < d; ++j) std::swap(a[j * ld + k], a[j * ld + p]);
        const int len = d - k - 1;
        double* __restrict lk = ck + k + 1;
        if (std::fabs(ck[k]) >= DBL_MIN) {
            const double r = 1.0 / ck[k];
            for (int i = 0; i < len; ++i) lk[i] *= r;
        } else {
            for (int i = 0; i < len; ++i) lk[i] /= ck[k];
        }
        int j = k + 1;
        for (; j + 1 < d; j += 2) {
            double* __restrict c0 = a + j * ld + k + 1;
            double* __restrict c1 = c0 + ld;
            const double f0 = c0[-1];
            const double f1 = c1[-1];
TARVEX_SIMD
            for (int i = 0; i < len; ++i) {
                c0[i] -= lk[i] * f0;
                c1[i] -= lk[i] * f1;
            }
        }
        for (; j < d; ++j) {
            double* __restrict cj = a + j * ld + k + 1;
            const double f = cj[-1];
TARVEX_SIMD
            for (int i = 0; i < len; ++i) cj[i] -= lk[i] * f;
        }
    }
    return info;
}

void solveSerial(bool transposed, int d, const double* a, const int32_t* pivots, double* b) {
    const int64_t ld = d;
    if (!transposed) {
        for (int k = 0; k < d; ++k)
            if (pivots[k] - 1 != k) std::swap(b[k], b[pivots[k] - 1]);
        for (int j = 0; j < d; ++j) {
            const double x = b[j];
            if (x == 0.0) continue;
            const double* __restrict c = a + j * ld;
TARVEX_SIMD
            for (int i = j + 1; i < d; ++i) b[i] -= c[i] * x;
        }
        for (int j = d - 1; j >= 0; --j) {
            if (b[j] == 0.0) continue;
            const double* __restrict c = a + j * ld;
            const double x = b[j] / c[j];
            b[j] = x;
TARVEX_SIMD
            for (int i = 0; i < j; ++i) b[i] -= c[i] * x;
        }
        return;
    }
    for (int j = 0; j < d; ++j) {
        const double* __restrict c = a + j * ld;
        double dot = 0.0;
TARVEX_SIMD_SUM(dot)
        for (int i = 0; i < j; ++i) dot += c[i] * b[i];
        b[j] = (b[j] - dot) / c[j];
    }
    for (int j = d - 1; j >= 0; --j) {
        const double* __restrict c = a + j * ld;
        double dot = 0.0;
TARVEX_SIMD_SUM(dot)
        for (int i = j + 1; i < d; ++i) dot += c[i] * b[i];
        b[j] -= dot;
    }
    for (int k = d - 1; k >= 0; --k)
        if (pivots[k] - 1 != k) std::swap(b[k], b[pivots[k] - 1]);
}

}  // namespace

int factor(int d, double* a, int32_t* pivots) {
    if (d <= kSerialOrderLimit) return factorSerial(d, a, pivots);
    return lapack::getrf(d, d, a, d, pivots);
}

void solve(bool transposed, int d, const double* a, const int32_t* pivots, double* b) {
    if (d <= kSerialOrderLimit) {
        solveSerial(transposed, d, a, pivots, b);
        return;
    }
    lapack::getrs(transposed ? 'T' : 'N', d, 1, a, d, pivots, b, d);
}

}  // namespace Tarvo::denseblock
