// Y := alpha op(A) X + beta Y for a sparse A and a block of dense vectors, on the calling
// thread. The columns of X are taken in a leading group of kcol mod 4 columns and then in
// groups of four, one pass over A per group.
#include <complex>

#include "sparse/core/Records.h"
#include "sparse/core/SparseDetail.h"

namespace Tarvo::quarn {

namespace {

using Complex = std::complex<double>;

// Value access of the three kinds: real (one double), complex (interleaved pairs) and
// zomplex (real and imaginary parts in two arrays).
template <int Kind>
struct Access;

template <>
struct Access<1> {
    using T = double;
    static T scalar(const double s[2]) { return s[0]; }
    static bool isZero(const double s[2]) { return s[0] == 0.0; }
    static bool isOne(const double s[2]) { return s[0] == 1.0; }
    static T conj(T v) { return v; }
    static T sparse(const CSCMatrix* A, int64_t p) { return A->realValues()[p]; }
    static T load(const DenseMatrix* X, uint64_t q) { return X->realValues()[q]; }
    static void store(DenseMatrix* Y, uint64_t q, T v) { Y->realValues()[q] = v; }
};

template <>
struct Access<2> {
    using T = Complex;
    static T scalar(const double s[2]) { return {s[0], s[1]}; }
    static bool isZero(const double s[2]) { return s[0] == 0.0 && s[1] == 0.0; }
    static bool isOne(const double s[2]) { return s[0] == 1.0 && s[1] == 0.0; }
    static T conj(T v) { return std::conj(v); }
    static T sparse(const CSCMatrix* A, int64_t p) { return {A->realValues()[2 * p], A->realValues()[2 * p + 1]}; }
    static T load(const DenseMatrix* X, uint64_t q) { return {X->realValues()[2 * q], X->realValues()[2 * q + 1]}; }
    static void store(DenseMatrix* Y, uint64_t q, T v) {
        Y->realValues()[2 * q] = v.real();
        Y->realValues()[2 * q + 1] = v.imag();
    }
};

template <>
struct Access<3> {
    using T = Complex;
    static T scalar(const double s[2]) { return {s[0], s[1]}; }
    static bool isZero(const double s[2]) { return s[0] == 0.0 && s[1] == 0.0; }
    static bool isOne(const double s[2]) { return s[0] == 1.0 && s[1] == 0.0; }
    static T conj(T v) { return std::conj(v); }
    static T sparse(const CSCMatrix* A, int64_t p) { return {A->realValues()[p], A->imagValues[p]}; }
    static T load(const DenseMatrix* X, uint64_t q) { return {X->realValues()[q], X->imagValues[q]}; }
    static void store(DenseMatrix* Y, uint64_t q, T v) {
        Y->realValues()[q] = v.real();
        Y->imagValues[q] = v.imag();
    }
};

// The kernels multiplyDenseReal, multiplyDenseComplex and multiplyDenseZomplex. W holds four
// columns of X row by row (nx rows of four) for the symmetric passes over four columns.
template <int Kind>
void multiplyDenseKernel(const CSCMatrix* A, bool transpose, const double alpha[2], const double beta[2],
                         const DenseMatrix* X, DenseMatrix* Y, typename Access<Kind>::T* W) {
    using Acc = Access<Kind>;
    using T = typename Acc::T;
    const uint64_t ny = transpose ? A->ncol : A->nrow;
    const int64_t kcol = int64_t(X->ncol);
    const uint64_t ldx = X->leadingDim, ldy = Y->leadingDim;
    auto xAt = [&](uint64_t i, int64_t c) { return Acc::load(X, i + uint64_t(c) * ldx); };
    auto yAdd = [&](uint64_t i, int64_t c, T v) {
        const uint64_t q = i + uint64_t(c) * ldy;
        Acc::store(Y, q, Acc::load(Y, q) + v);
    };

    // Step 1: scale Y (beta 0 discards the old contents, NaN included).
    if (!Acc::isOne(beta)) {
        const bool zero = Acc::isZero(beta);
        const T b = Acc::scalar(beta);
        for (int64_t c = 0; c < kcol; ++c)
            for (uint64_t i = 0; i < ny; ++i) {
                const uint64_t q = i + uint64_t(c) * ldy;
                Acc::store(Y, q, zero ? T(0.0) : b * Acc::load(Y, q));
            }
    }
    // Step 2: alpha 0 reads neither A nor X.
    if (Acc::isZero(alpha)) return;
    const T a = Acc::scalar(alpha);
    const int64_t ncol = int64_t(A->ncol);
    const bool upper = isUpperStype(A->stype), lower = isLowerStype(A->stype);
    // stype 1 stores both triangles: every entry is used, as the whole (Hermitian) matrix.
    const bool symmetric = isSymmetricStype(A->stype) && A->stype != 1;
    const bool unsymmetricTransposed = !symmetric && transpose && A->stype != 1;

    const int64_t lead = kcol % 4;
    for (int64_t c0 = 0; c0 < kcol; c0 = c0 == 0 && lead > 0 ? lead : c0 + 4) {
        const int64_t width = c0 == 0 && lead > 0 ? lead : 4;
        T t[4], s[4];
        if (symmetric) {
            const bool viaWork = width == 4;
            if (viaWork)
                for (int64_t j = 0; j < ncol; ++j)
                    for (int64_t c = 0; c < 4; ++c) W[4 * j + c] = xAt(uint64_t(j), c0 + c);
            auto xRead = [&](int64_t i, int64_t c) { return viaWork ? W[4 * i + c] : xAt(uint64_t(i), c0 + c); };
            for (int64_t j = 0; j < ncol; ++j) {
                for (int64_t c = 0; c < width; ++c) {
                    t[c] = xRead(j, c) * a;
                    s[c] = T(0.0);
                }
                for (int64_t p = A->colPtr[j]; p < A->columnEnd(uint64_t(j)); ++p) {
                    const int64_t i = A->rowIndex[p];
                    const T v = Acc::sparse(A, p);
                    if (i == j) {
                        for (int64_t c = 0; c < width; ++c) yAdd(uint64_t(i), c0 + c, v * t[c]);
                    } else if ((upper && i < j) || (lower && i > j)) {
                        for (int64_t c = 0; c < width; ++c) {
                            yAdd(uint64_t(i), c0 + c, v * t[c]);
                            s[c] += Acc::conj(v) * xRead(i, c);
                        }
                    }
                }
                for (int64_t c = 0; c < width; ++c) yAdd(uint64_t(j), c0 + c, s[c] * a);
            }
        } else if (unsymmetricTransposed) {
            for (int64_t j = 0; j < ncol; ++j) {
                for (int64_t c = 0; c < width; ++c) s[c] = T(0.0);
                for (int64_t p = A->colPtr[j]; p < A->columnEnd(uint64_t(j)); ++p) {
                    const uint64_t i = uint64_t(A->rowIndex[p]);
                    const T v = Acc::conj(Acc::sparse(A, p));
                    for (int64_t c = 0; c < width; ++c) s[c] += v * xAt(i, c0 + c);
                }
                for (int64_t c = 0; c < width; ++c) yAdd(uint64_t(j), c0 + c, s[c] * a);
            }
        } else {
            for (int64_t j = 0; j < ncol; ++j) {
                for (int64_t c = 0; c < width; ++c) t[c] = xAt(uint64_t(j), c0 + c) * a;
                for (int64_t p = A->colPtr[j]; p < A->columnEnd(uint64_t(j)); ++p) {
                    const uint64_t i = uint64_t(A->rowIndex[p]);
                    const T v = Acc::sparse(A, p);
                    for (int64_t c = 0; c < width; ++c) yAdd(i, c0 + c, v * t[c]);
                }
            }
        }
    }
}

bool validOperand(int32_t xtype, const void* values, const double* imag) {
    return xtype >= 1 && xtype <= 3 && values && (xtype != 3 || imag);
}

}  // namespace

bool CSCMatrix::multiplyDense(bool transpose, const double alpha[2], const double beta[2],
                              const DenseMatrix* X, DenseMatrix* Y, MatrixCommon& common) const {
    if (!alpha || !beta || !X || !Y) return false;
    if (!validOperand(xtype, values, imagValues) || !validOperand(X->xtype, X->values, X->imagValues) ||
        !validOperand(Y->xtype, Y->values, Y->imagValues))
        return false;
    const uint64_t nx = transpose ? nrow : ncol, ny = transpose ? ncol : nrow;
    if (X->nrow != nx || X->ncol != Y->ncol || Y->nrow != ny || X->xtype != xtype || Y->xtype != xtype)
        return false;
    if (X->leadingDim < X->nrow || Y->leadingDim < Y->nrow) return false;
    common.status = kStatusOk;
    // The symmetric path reads X and writes Y at A's row indices: nx = ny for those kinds.
    const bool symmetricPath = isSymmetricStype(stype) && stype != 1;
    const uint64_t rowBytes = xtype == 1 ? 32 : 64;
    void* W = nullptr;
    if (symmetricPath && X->ncol >= 4) {
        W = allocateTracked(nx, rowBytes, common);
        if (!W) return false;
    }
    const CSCMatrix* A = this;
    if (xtype == 1)
        multiplyDenseKernel<1>(A, transpose, alpha, beta, X, Y, static_cast<double*>(W));
    else if (xtype == 2)
        multiplyDenseKernel<2>(A, transpose, alpha, beta, X, Y, static_cast<Complex*>(W));
    else
        multiplyDenseKernel<3>(A, transpose, alpha, beta, X, Y, static_cast<Complex*>(W));
    freeTracked(nx, rowBytes, W, common);
    return true;
}

}  // namespace Tarvo::quarn
