// Element-wise vector functions, packs and unpacks, sparse level-1 operations and daxpby:
// plain loops that the compiler vectorises.
#include <cmath>

#include "ipm/algebra/MathLibrary.h"

namespace Tarvo {
namespace {

template <class Op>
void binary(int32_t n, const double* a, const double* b, double* y, Op op) {
    for (int32_t k = 0; k < n; ++k) y[k] = op(a[k], b[k]);
}

template <class Op>
void unary(int32_t n, const double* a, double* y, Op op) {
    for (int32_t k = 0; k < n; ++k) y[k] = op(a[k]);
}

// First element of a BLAS vector walked with a negative increment.
int64_t firstIndex(int32_t n, int32_t inc) { return inc < 0 ? int64_t(1 - n) * inc : 0; }

}  // namespace

void vecMul(int32_t n, const double* a, const double* b, double* y) {
    binary(n, a, b, y, [](double u, double v) { return u * v; });
}
void vecDiv(int32_t n, const double* a, const double* b, double* y) {
    binary(n, a, b, y, [](double u, double v) { return u / v; });
}
void vecAdd(int32_t n, const double* a, const double* b, double* y) {
    binary(n, a, b, y, [](double u, double v) { return u + v; });
}
void vecSub(int32_t n, const double* a, const double* b, double* y) {
    binary(n, a, b, y, [](double u, double v) { return u - v; });
}
void vecInv(int32_t n, const double* a, double* y) {
    unary(n, a, y, [](double u) { return 1.0 / u; });
}
void vecSqr(int32_t n, const double* a, double* y) {
    unary(n, a, y, [](double u) { return u * u; });
}
void vecSqrt(int32_t n, const double* a, double* y) {
    unary(n, a, y, [](double u) { return std::sqrt(u); });
}
void vecLn(int32_t n, const double* a, double* y) {
    unary(n, a, y, [](double u) { return std::log(u); });
}

void vecPackStrided(int32_t n, const double* a, int32_t inca, double* y) {
    for (int32_t k = 0; k < n; ++k) y[k] = a[int64_t(k) * inca];
}
void vecPackIndexed(int32_t n, const double* a, const int32_t* ia, double* y) {
    for (int32_t k = 0; k < n; ++k) y[k] = a[ia[k]];
}
void vecUnpackStrided(int32_t n, const double* a, double* y, int32_t incy) {
    for (int32_t k = 0; k < n; ++k) y[int64_t(k) * incy] = a[k];
}
void vecUnpackIndexed(int32_t n, const double* a, double* y, const int32_t* iy) {
    for (int32_t k = 0; k < n; ++k) y[iy[k]] = a[k];
}

void sparseGather(int32_t nz, const double* y, double* x, const int32_t* indx) {
    vecPackIndexed(nz, y, indx, x);
}
void sparseScatter(int32_t nz, const double* x, const int32_t* indx, double* y) {
    vecUnpackIndexed(nz, x, y, indx);
}
void sparseAxpy(int32_t nz, double alpha, const double* x, const int32_t* indx, double* y) {
    for (int32_t k = 0; k < nz; ++k) y[indx[k]] += alpha * x[k];
}
double sparseDot(int32_t nz, const double* x, const int32_t* indx, const double* y) {
    double sum = 0.0;
    for (int32_t k = 0; k < nz; ++k) sum += x[k] * y[indx[k]];
    return sum;
}

void daxpby(int32_t n, double alpha, const double* x, int32_t incx, double beta, double* y,
            int32_t incy) {
    if (n <= 0) return;
    if (incx == 1 && incy == 1) {
        if (beta == 0.0) {
            for (int32_t k = 0; k < n; ++k) y[k] = alpha * x[k];
        } else {
            for (int32_t k = 0; k < n; ++k) y[k] = alpha * x[k] + beta * y[k];
        }
        return;
    }
    int64_t ix = firstIndex(n, incx), iy = firstIndex(n, incy);
    for (int32_t k = 0; k < n; ++k, ix += incx, iy += incy)
        y[iy] = beta == 0.0 ? alpha * x[ix] : alpha * x[ix] + beta * y[iy];
}

}  // namespace Tarvo
