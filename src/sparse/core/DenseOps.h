#pragma once
// Life cycle and vector operations of DenseMatrix objects: right-hand sides, solutions,
// residuals and search directions of the solve and the refinement. A matrix allocated here
// has leadingDim >= nrow, nzmax = max(1, leadingDim * ncol), xtype 1..3 and value arrays of
// nzmax entries; it is contiguous when nrow = leadingDim, and the vector operations then
// treat its nzmax entries as one vector. Results belong to the caller (freeDense). The
// vector operations do not check kinds or sizes: callers pass matching matrices.
#include <cstdint>

#include "sparse/core/Records.h"

namespace Tarvo::quarn {

// Null with the status untouched when leadingDim < nrow, xtype is not 1..3 or a size is out
// of range; null with the allocator's status when memory fails. Entry 0 is 0, the others
// undefined.
DenseMatrix* allocateDense(uint64_t nrow, uint64_t ncol, uint64_t leadingDim, int32_t xtype,
                           MatrixCommon& common);

// Frees the matrix and nulls the caller's pointer; null address or matrix: true.
bool freeDense(DenseMatrix** X, MatrixCommon& common);

// The held matrix when it has this shape and kind (values kept); otherwise a new one stored
// at the address (the old one freed). Null on a null address or a failed allocation.
DenseMatrix* ensureDense(DenseMatrix** X, uint64_t nrow, uint64_t ncol, uint64_t leadingDim,
                         int32_t xtype, MatrixCommon& common);

// nrow x ncol (leading dimension nrow) filled with 0, or with 1 (imaginary parts 0).
DenseMatrix* zerosDense(uint64_t nrow, uint64_t ncol, int32_t xtype, MatrixCommon& common);
DenseMatrix* onesDense(uint64_t nrow, uint64_t ncol, int32_t xtype, MatrixCommon& common);

// A copy with X's shape, leading dimension and kind; rows beyond nrow are left undefined.
DenseMatrix* copyDense(const DenseMatrix* X, MatrixCommon& common);
// The per-kind copy kernels of copyDense: entry 0 of Y is set to 0, then the nrow entries of
// each column are copied. False when the shapes do not fit.
bool copyDenseReal(const DenseMatrix* X, DenseMatrix* Y);
bool copyDenseComplex(const DenseMatrix* X, DenseMatrix* Y);
bool copyDenseZomplex(const DenseMatrix* X, DenseMatrix* Y);

// Copies X's nzmax values (and imaginary parts unless real) into Y's arrays.
void copyDenseValues(const DenseMatrix* X, DenseMatrix* Y);

// Y += alpha X (contiguous: in parallel over blocks of eight entries, the result does not
// depend on the division); x[] of a strided matrix column by column.
void axpyDense(DenseMatrix* Y, double alpha, const DenseMatrix* X);
void axpyArray(const DenseMatrix* Y, double* y, double alpha, const DenseMatrix* X, const double* x);

// X *= alpha.
void scaleDense(DenseMatrix* X, double alpha);
void scaleArray(const DenseMatrix* X, double* x, double alpha);

// Sum of x[k] y[k] (of x[k]^2) over X's nzmax real entries in two partial sums: entries
// 8m..8m+3 of every full run of eight go to the first, 8m+4..8m+7 to the second, the rest to
// the first; the result is first + second.
double dotDense(const DenseMatrix* X, const DenseMatrix* Y);
double sumSquaresDense(const DenseMatrix* X);

// DenseMatrix::printMagnitudeHistogram is declared with the record (Records.h).

}  // namespace Tarvo::quarn
