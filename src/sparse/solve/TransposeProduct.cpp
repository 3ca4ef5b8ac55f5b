// y := alpha A' x + beta y for a real packed A and one dense vector: one dot product per
// column of A, the columns split among OpenMP threads in contiguous blocks when A is large.
// For a symmetric matrix stored whole (stype 0) this is A x, which the refinements use on
// the client's full copy of its matrix.
#include <cmath>

#include "sparse/core/Records.h"

namespace Tarvo::quarn {

namespace {

enum class AlphaClass { One, MinusOne, Other };

// A parallel team only above these sizes; smaller products stay on the calling thread.
bool worthThreads(const CSCMatrix& A) { return A.ncol > 1000 || A.nzmax > 10000; }

// The six bodies: the dot product of column j with x in two sums (the first four products of
// every group of eight into a, the last four into b, the rest into a), combined with y[j] as
// the alpha and beta classes say. With beta 0 the old y[j] is never read.
template <AlphaClass Alpha, bool BetaZero>
double columnResult(const CSCMatrix& A, int64_t j, const double* x, const double* y, double alpha, double beta) {
    const int32_t* rows = A.rowIndex;
    const double* v = A.realValues();
    const int64_t begin = A.colPtr[j], end = A.colPtr[j + 1];
    constexpr bool subtract = Alpha == AlphaClass::MinusOne;
    double a = 0.0, b = 0.0;
    if constexpr (subtract && !BetaZero) a = beta * y[j];
    int64_t p = begin;
    for (; p + 8 <= end; p += 8) {
        for (int64_t q = p; q < p + 4; ++q) {
            if constexpr (subtract) a -= v[q] * x[rows[q]]; else a += v[q] * x[rows[q]];
        }
        for (int64_t q = p + 4; q < p + 8; ++q) {
            if constexpr (subtract) b -= v[q] * x[rows[q]]; else b += v[q] * x[rows[q]];
        }
    }
    for (; p < end; ++p) {
        if constexpr (subtract) a -= v[p] * x[rows[p]]; else a += v[p] * x[rows[p]];
    }
    if constexpr (Alpha == AlphaClass::One) {
        if constexpr (BetaZero) return a + b; else return (beta * y[j] + a) + b;
    } else if constexpr (Alpha == AlphaClass::MinusOne) {
        return a + b;
    } else {
        if constexpr (BetaZero) return (a + b) * alpha; else return (a + b) * alpha + y[j] * beta;
    }
}

// Writes every y[j]; returns the sum of the squares of the new y (summed per thread in column
// order, the partial sums then added) when asked for it.
template <AlphaClass Alpha, bool BetaZero>
double productBody(const CSCMatrix& A, const double* x, double* y, double alpha, double beta, bool wantSquares) {
    const int64_t ncol = int64_t(A.ncol);
    double squares = 0.0;
#pragma omp parallel for schedule(static) reduction(+ : squares) if (worthThreads(A))
    for (int64_t j = 0; j < ncol; ++j) {
        y[j] = columnResult<Alpha, BetaZero>(A, j, x, y, alpha, beta);
        if (wantSquares) squares += y[j] * y[j];
    }
    return squares;
}

double dispatch(const CSCMatrix& A, const double* x, double* y, double alpha, double beta, bool wantSquares) {
    const bool betaZero = beta == 0.0;
    if (alpha == 1.0)
        return betaZero ? productBody<AlphaClass::One, true>(A, x, y, alpha, beta, wantSquares)
                        : productBody<AlphaClass::One, false>(A, x, y, alpha, beta, wantSquares);
    if (alpha == -1.0)
        return betaZero ? productBody<AlphaClass::MinusOne, true>(A, x, y, alpha, beta, wantSquares)
                        : productBody<AlphaClass::MinusOne, false>(A, x, y, alpha, beta, wantSquares);
    return betaZero ? productBody<AlphaClass::Other, true>(A, x, y, alpha, beta, wantSquares)
                    : productBody<AlphaClass::Other, false>(A, x, y, alpha, beta, wantSquares);
}

bool accepted(const CSCMatrix& A, const double* alpha, const double* beta, const DenseMatrix* X,
              const DenseMatrix* Y) {
    return alpha && beta && X && Y && X->values && Y->values && !isSymmetricStype(A.stype) && X->ncol == 1;
}

}  // namespace

bool CSCMatrix::transposeMultiplyVector(const double* alpha, const double* beta, const DenseMatrix* X,
                                        DenseMatrix* Y) const {
    if (!accepted(*this, alpha, beta, X, Y)) return false;
    dispatch(*this, X->realValues(), Y->realValues(), *alpha, *beta, false);
    return true;
}

double CSCMatrix::transposeMultiplyVectorNorm(const double* alpha, const double* beta, const DenseMatrix* X,
                                              DenseMatrix* Y) const {
    if (!accepted(*this, alpha, beta, X, Y)) return 0.0;
    return std::sqrt(dispatch(*this, X->realValues(), Y->realValues(), *alpha, *beta, true));
}

}  // namespace Tarvo::quarn
