#pragma once
// Storage and small vector kernels of the interior-point framework. Every numeric array and
// every framework object lives in storage aligned to the processor's vector width
// (getSimdAlignment); a request for 0 bytes is made as 1 byte, so allocated storage is never
// null. The kernels are plain loops for the unit-stride cases the algebra calls most; a
// negative length is a fatal error of the framework.
#include <cstddef>
#include <cstdint>

#include "core/platform/Processor.h"

namespace Tarvo {

// Source unit named by the fatal errors of these kernels.
inline constexpr const char* kTvxBlasUnit = "src/Ips/Util/Algebra/TvxBlas";

// Storage of max(bytes, 1) bytes at the alignment of getSimdAlignment(), or null.
void* ipsAlignedAlloc(size_t bytes);
// The same with every byte zero (large blocks are zeroed lazily, page by page, as touched).
void* ipsAlignedAllocZeroed(size_t bytes);
// Resizes such storage keeping the leading contents; null on failure (p stays valid).
void* ipsAlignedRealloc(void* p, size_t bytes);
// Releases such storage; null does nothing.
void ipsAlignedFree(void* p);

// Typed forms: count elements (count <= 0 still gives one byte), null when memory is short
// or the byte size does not fit.
template <class T>
T* ipsAllocArray(int64_t count) {
    if (count < 0 || uint64_t(count) > SIZE_MAX / sizeof(T)) return nullptr;
    return static_cast<T*>(ipsAlignedAlloc(size_t(count) * sizeof(T)));
}
template <class T>
T* ipsAllocZeroedArray(int64_t count) {
    if (count < 0 || uint64_t(count) > SIZE_MAX / sizeof(T)) return nullptr;
    return static_cast<T*>(ipsAlignedAllocZeroed(size_t(count) * sizeof(T)));
}
template <class T>
T* ipsReallocArray(T* p, int64_t count) {
    if (count < 0 || uint64_t(count) > SIZE_MAX / sizeof(T)) return nullptr;
    return static_cast<T*>(ipsAlignedRealloc(p, size_t(count) * sizeof(T)));
}

// Owned-array helpers of the problem models: resize keeping the leading contents (a null
// array is allocated), copy count elements into a fresh array, release and null. Each
// allocating helper answers 0 or -2 and leaves the array unchanged on failure.
template <class T>
int ipsGrowArray(T*& p, int64_t count) {
    T* grown = ipsReallocArray(p, count);
    if (!grown) return -2;
    p = grown;
    return 0;
}
template <class T>
int ipsCopyArray(T*& p, const T* source, int64_t count) {
    T* fresh = ipsAllocArray<T>(count);
    if (!fresh) return -2;
    for (int64_t k = 0; k < count; ++k) fresh[k] = source[k];
    ipsAlignedFree(p);
    p = fresh;
    return 0;
}
template <class T>
void ipsFreeArray(T*& p) {
    ipsAlignedFree(p);
    p = nullptr;
}

// y[k*incy] = x[k*incx] for k < n. n = 0 or x == y returns first; then n < 0 is fatal (line
// 276). With unit strides the copy is safe for overlapping ranges.
void copyDoubleVector(int32_t n, const double* x, int32_t incx, double* y, int32_t incy);
// copyDoubleVector(n, x, 1, y, 1) when x and y differ.
void copyDoublesIfDistinct(int32_t n, const double* x, double* y);
// n ints from x to y, overlap-safe; the same early returns and fatal error as the double copy.
void copyIntVector(int32_t n, const int32_t* x, int32_t* y);
// x[k] = value for k < n; n <= 0 does nothing.
void fillIntVector(int32_t n, int32_t* x, int32_t value);
// Permuted copies of n elements: mode 0 scatters (dst[perm[k]] = src[k]), mode 1 gathers
// (dst[k] = src[perm[k]]); a null perm copies unchanged in both modes; other modes and
// n <= 0 do nothing. src and dst must not overlap.
void permuteIntVector(const int32_t* src, int32_t* dst, const int32_t* perm, int32_t n, int32_t mode);
void permuteDoubleVector(const double* src, double* dst, const int32_t* perm, int32_t n, int32_t mode);
// Flips the sign bit of x[k] for k < n (0.0 becomes -0.0); n < 0 is fatal (line 740).
void negateVector(int32_t n, double* x);
// x[k] += c for k < n; c = 0 returns first, then n < 0 is fatal (line 1322).
void addToIntVector(int32_t n, int32_t* x, int32_t c);
// x[k] = value for k < n; n <= 0 does nothing. A zero value is written as cleared bytes, so
// -0.0 fills with +0.0.
void blasFill(int32_t n, double* x, double value);
// x[k] += s for k < n; n = 0 or s = 0 returns first, then n < 0 is fatal.
void blasAddScalar(int32_t n, double* x, double s);
// Sum of x[k] for k < n (0 for n = 0); n < 0 is fatal.
double blasSum(int32_t n, const double* x);
// 1 when every x[k], k < n, is exactly 0 (also for n < 1), else 0.
int blasIsZero(int32_t n, const double* x);
// x[k] /= value for k < n; nothing when value is exactly 1 or n <= 0 (no guard against 0).
void blasScaleInverse(int32_t n, double value, double* x);
// (high[k], low[k]) += alpha * x[k] for k < n in double-double arithmetic (the represented
// value is high + low); nothing when alpha = 0 or n <= 0.
void blasAxpyDoubleDouble(int32_t n, double alpha, const double* x, double* high, double* low);
// Short names of the SDP iteration bodies: 1 when x is neither NaN nor infinite; a copy
// (unit strides: copyDoubleVector, overlap-safe; otherwise the BLAS copy); x *= alpha with
// stride; r = a + b and r = a - b element-wise.
int isFinite(double x);
// 1 when x is NaN, else 0.
int isNaN(double x);
// x[k] = 0 for k < n; nothing for n <= 0.
void zeroVector(int32_t n, double* x);
void blasCopy(int32_t n, const double* x, int32_t incx, double* y, int32_t incy);
void blasScale(int32_t n, double alpha, double* x, int32_t incx);
void blasAdd(int32_t n, const double* a, const double* b, double* r);
void blasSub(int32_t n, const double* a, const double* b, double* r);
// y = S x for the symmetric S of order `cols` held as one triangle by compressed columns
// (0-based; starts of cols + 1 entries, each off-diagonal entry stored once). `unused` is
// not read. Equal sizes use the shared lower-triangle product; otherwise every stored entry
// (i, j) adds to y[i] and, off the diagonal, its mirror to y[j] (y cleared first over
// max(rows, cols) entries).
void symCscMatVec(int32_t unused, int32_t rows, int32_t cols, const int32_t* colStart, const int32_t* rowIndex,
                  const double* value, const double* x, double* y);

}  // namespace Tarvo
