#pragma once
// General operations on CSCMatrix objects: allocation, copy and resize, entry counts, copies
// that change the symmetric storage kind, band operations and the sparse and dense norms.
//
// The copy mode of copyWithStype, copySymmetricToFull, copyBand and bandInPlace: > 0 pattern
// and values (when the input has values); 2 in copyBand a pattern with an int32 value array
// that the caller fills; 0 pattern with the diagonal; < 0 pattern without the diagonal; -2 in
// copySymmetricToFull also leaves room for nz/2 + n more entries. Values are copied only from
// pattern or real inputs.
//
// A band [k1, k2] keeps the entries (i, j) with k1 <= j - i <= k2. Refused calls return null,
// false or -1 without touching the status; allocation failures leave the allocator's status.
// Every returned matrix belongs to the caller (freeSparse).
#include <cstdint>

#include "sparse/core/Records.h"

namespace Tarvo::quarn {

// An empty matrix (no entries) of the given shape; nzmax at least 1; sorted when nrow <= 1.
// Refused when stype != 0 and the matrix is not square, xtype is outside 0..4, or a
// dimension or nzmax exceeds 2^31 - 1.
CSCMatrix* allocateSparse(uint64_t nrow, uint64_t ncol, uint64_t nzmax, bool sorted, bool packed,
                          int32_t stype, int32_t xtype, MatrixCommon& common);

// An exact copy (xtype 0..3).
CSCMatrix* copySparse(const CSCMatrix* A, MatrixCommon& common);

// Changes A's capacity to max(1, newCapacity) (xtype 0..3). True when the status stays 0.
bool reallocateSparse(uint64_t newCapacity, CSCMatrix* A, MatrixCommon& common);

// Stored entries; -1 for an invalid xtype or missing value arrays.
int64_t countEntries(const CSCMatrix* A);

// A copy stored in the kind `stype`: the same sign class copies A's own triangle, an
// unsymmetric A keeps the triangle of the requested kind, the opposite class transposes,
// and a symmetric A to stype 0 expands both triangles.
CSCMatrix* copyWithStype(const CSCMatrix* A, int32_t stype, int32_t mode, MatrixCommon& common);

// Both triangles of a matrix that stores one (the sign of its stype picks it), unsymmetric
// result, sorted when A is.
CSCMatrix* copySymmetricToFull(const CSCMatrix* A, int32_t mode, MatrixCommon& common);

// Copy of the band [k1, k2] of A (limited to A's stored triangle); keeps A's stype.
CSCMatrix* copyBand(const CSCMatrix* A, int64_t k1, int64_t k2, int32_t mode, MatrixCommon& common);

// Reduces a packed A to the band [k1, k2] in its own arrays and shrinks them.
bool bandInPlace(int64_t k1, int64_t k2, int32_t mode, CSCMatrix* A, MatrixCommon& common);

// bandInPlace(0, ncol, mode, A).
bool keepUpperInPlace(CSCMatrix* A, int32_t mode, MatrixCommon& common);

// Kind 0 the infinity norm, 1 the one-norm; a symmetric kind counts its mirrored entries,
// stype 1 reads both stored triangles. -1 when refused. NaN propagates.
double normSparse(const CSCMatrix* A, int32_t kind, MatrixCommon& common);

// Kind 0 infinity norm, 1 one-norm, 2 two-norm of a single column; -1 when refused. A real
// single column with propagateNaN false ignores NaN entries in the infinity norm.
double normDense(const DenseMatrix* X, int32_t kind, bool propagateNaN, MatrixCommon& common);

}  // namespace Tarvo::quarn
