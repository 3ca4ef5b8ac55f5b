#pragma once
// Transposition and permutation of CSCMatrix objects, the stype mapping under transposition,
// and the stored position map of a Factor.
//
// The values argument of every transpose: 0 pattern only (result xtype 0), 1 array transpose,
// any other nonzero value the conjugate transpose (imaginary parts negated; for real and
// integer values the same as 1). Permutations: column k of the permuted matrix is column
// perm[k] of the original; an entry outside [0, n) or a repeated one makes the transpose
// fail, and so does such an entry of a column subset fset.
#include <cstdint>

#include "sparse/core/Records.h"

namespace Tarvo::quarn {

// -k <-> k for k in 2..4 and 6..9; 5, 1, 0, 10, 11 fixed; 12 -> 0; everything else 999.
int32_t transposeStype(int32_t stype);

// Writes 0..n-1 and returns n; n <= 0 writes nothing and returns 0.
int32_t identityPermutation(int32_t* array, int32_t n);

// A new packed F: for a symmetric-storage A (nonzero stype) A' or A(p, p)' (fset ignored),
// holding the other triangle with stype transposeStype(A's stype); for stype 0 A', A(:, f)',
// A(p, :)' or A(p, f)'. Null on a refused argument, an invalid permutation or subset, or a
// failed allocation (then the status is negative).
CSCMatrix* transposePermuted(const CSCMatrix* A, int32_t values, const int32_t* perm,
                             const int32_t* fset, uint64_t fsize, MatrixCommon& common);

// transposePermuted(A, values, null, null, 0).
CSCMatrix* transposeSparse(const CSCMatrix* A, int32_t values, MatrixCommon& common);

// Fills a preallocated F (A's ncol rows, A's nrow columns) with A' or A(p, p)' of a square
// symmetric-storage A (upper-stored when isUpperStype, else lower). F is packed, sorted when
// no perm was given. False when kinds or shapes do not fit, perm is invalid or F is too small.
bool transposeSymmetric(const CSCMatrix* A, int32_t values, const int32_t* perm, CSCMatrix* F,
                        MatrixCommon& common);

// Fills a preallocated F with A', A(:, f)', A(p, :)' or A(p, f)' (nf entries of fset); F is
// sorted unless fset is not increasing. Integer-valued matrices are refused.
bool transposeUnsymmetric(const CSCMatrix* A, int32_t values, const int32_t* perm,
                          const int32_t* fset, uint64_t nf, CSCMatrix* F, MatrixCommon& common);

// Builds L's storedMatrix: the lower triangle of P A P' (P = L's perm) whose int32 value at
// each entry is the position in A's values of the entry it came from; passes 2 for a
// lower-stored A, any other value for an upper-stored one. On failure storedMatrix stays
// null, hasStoredMatrix false and the result is false (the status tells why).
bool buildStoredPermutation(const CSCMatrix* A, Factor* L, int32_t values, int32_t passes,
                            MatrixCommon& common);

}  // namespace Tarvo::quarn
