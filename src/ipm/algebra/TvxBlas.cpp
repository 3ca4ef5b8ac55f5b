#include "ipm/algebra/TvxBlas.h"

#include <cblas.h>

#include <cmath>
#include <cstring>

#include "core/Exceptions.h"
#include "ipm/algebra/MathLibrary.h"

namespace Tarvo {
namespace {

[[noreturn]] void negativeLength(int line) { throw TvxFatalError("", kTvxBlasUnit, line, -1); }

template <class T>
void permutedCopy(const T* src, T* dst, const int32_t* perm, int32_t n, int32_t mode) {
    if (n <= 0 || (mode != 0 && mode != 1)) return;
    if (!perm) {
        std::memcpy(dst, src, size_t(n) * sizeof(T));
    } else if (mode == 0) {
        for (int32_t k = 0; k < n; ++k) dst[perm[k]] = src[k];
    } else {
        for (int32_t k = 0; k < n; ++k) dst[k] = src[perm[k]];
    }
}

}  // namespace

void* ipsAlignedAlloc(size_t bytes) { return mathAlignedAlloc(bytes, getSimdAlignment()); }
void* ipsAlignedAllocZeroed(size_t bytes) { return mathAlignedAllocZeroed(bytes, getSimdAlignment()); }
void* ipsAlignedRealloc(void* p, size_t bytes) { return mathAlignedRealloc(p, bytes, getSimdAlignment()); }
void ipsAlignedFree(void* p) { mathAlignedFree(p); }

void copyDoubleVector(int32_t n, const double* x, int32_t incx, double* y, int32_t incy) {
    if (n == 0 || x == y) return;
    if (n < 0) negativeLength(276);
    if (incx == 1 && incy == 1) {
        std::memmove(y, x, size_t(n) * sizeof(double));  // either direction, overlap-safe
        return;
    }
    for (int32_t k = 0; k < n; ++k) y[int64_t(k) * incy] = x[int64_t(k) * incx];
}

void copyDoublesIfDistinct(int32_t n, const double* x, double* y) {
    if (x != y) copyDoubleVector(n, x, 1, y, 1);
}

void copyIntVector(int32_t n, const int32_t* x, int32_t* y) {
    if (n == 0 || x == y) return;
    if (n < 0) negativeLength(276);
    std::memmove(y, x, size_t(n) * sizeof(int32_t));
}

void fillIntVector(int32_t n, int32_t* x, int32_t value) {
    for (int32_t k = 0; k < n; ++k) x[k] = value;
}

void permuteIntVector(const int32_t* src, int32_t* dst, const int32_t* perm, int32_t n, int32_t mode) {
    permutedCopy(src, dst, perm, n, mode);
}

void permuteDoubleVector(const double* src, double* dst, const int32_t* perm, int32_t n, int32_t mode) {
    permutedCopy(src, dst, perm, n, mode);
}

void negateVector(int32_t n, double* x) {
    if (n < 0) negativeLength(740);
    for (int32_t k = 0; k < n; ++k) {
        uint64_t bits;
        std::memcpy(&bits, &x[k], sizeof bits);
        bits ^= uint64_t(1) << 63;
        std::memcpy(&x[k], &bits, sizeof bits);
    }
}

void addToIntVector(int32_t n, int32_t* x, int32_t c) {
    if (c == 0 || n == 0) return;
    if (n < 0) negativeLength(1322);
    for (int32_t k = 0; k < n; ++k) x[k] += c;
}

void blasFill(int32_t n, double* x, double value) {
    if (n <= 0) return;
    if (value == 0.0) {
        std::memset(x, 0, size_t(n) * sizeof(double));
        return;
    }
    for (int32_t k = 0; k < n; ++k) x[k] = value;
}

void blasAddScalar(int32_t n, double* x, double s) {
    if (n == 0 || s == 0.0) return;
    if (n < 0) negativeLength(__LINE__);
    for (int32_t k = 0; k < n; ++k) x[k] += s;
}

double blasSum(int32_t n, const double* x) {
    if (n < 0) negativeLength(__LINE__);
    double sum = 0.0;
    for (int32_t k = 0; k < n; ++k) sum += x[k];
    return sum;
}

int blasIsZero(int32_t n, const double* x) {
    for (int32_t k = 0; k < n; ++k)
        if (x[k] != 0.0) return 0;
    return 1;
}

void blasScaleInverse(int32_t n, double value, double* x) {
    if (value == 1.0) return;
    for (int32_t k = 0; k < n; ++k) x[k] /= value;
}

// Compiled without contraction (see src/CMakeLists.txt): the error terms rely on every
// operation being rounded on its own.
void blasAxpyDoubleDouble(int32_t n, double alpha, const double* x, double* high, double* low) {
    if (alpha == 0.0) return;
    for (int32_t k = 0; k < n; ++k) {
        const double t = alpha * x[k];
        const double h = high[k];
        const double l = low[k];
        if (std::fabs(h) < std::fabs(t)) {
            const double s = h + t;
            high[k] = s;
            low[k] = (h - (s - t)) + l;
        } else {
            const double u = l + t;
            const double s = u + h;
            high[k] = s;
            low[k] = (l - (u - t)) + (u - (s - h));
        }
    }
}

int isFinite(double x) { return std::isfinite(x) ? 1 : 0; }

int isNaN(double x) { return std::isnan(x) ? 1 : 0; }

void zeroVector(int32_t n, double* x) { blasFill(n, x, 0.0); }

void blasCopy(int32_t n, const double* x, int32_t incx, double* y, int32_t incy) {
    if (incx == 1 && incy == 1) {
        copyDoubleVector(n, x, 1, y, 1);
        return;
    }
    cblas_dcopy(n, x, incx, y, incy);
}

void blasScale(int32_t n, double alpha, double* x, int32_t incx) { cblas_dscal(n, alpha, x, incx); }
void blasAdd(int32_t n, const double* a, const double* b, double* r) { vecAdd(n, a, b, r); }
void blasSub(int32_t n, const double* a, const double* b, double* r) { vecSub(n, a, b, r); }

void symCscMatVec(int32_t, int32_t rows, int32_t cols, const int32_t* colStart, const int32_t* rowIndex,
                  const double* value, const double* x, double* y) {
    if (rows == cols) {
        cscSymLowerMultiply(cols, 1.0, value, rowIndex, colStart, x, 0.0, y);
        return;
    }
    blasFill(rows > cols ? rows : cols, y, 0.0);
    for (int32_t j = 0; j < cols; ++j) {
        for (int32_t p = colStart[j]; p < colStart[j + 1]; ++p) {
            const int32_t i = rowIndex[p];
            y[i] += value[p] * x[j];
            if (i != j) y[j] += value[p] * x[i];
        }
    }
}

}  // namespace Tarvo
