#pragma once
// The symbolic side of the quarn library after the ordering: the permuted patterns of one
// candidate ordering, its elimination tree, postorder and column counts, the supernodal
// analysis with relaxed amalgamation, the quasi-definite splitting of supernodes and the
// deep analysis that builds the per-column maps and the parallel level schedule.
//
// Trees are parent arrays (Parent[j] the parent of j, -1 for a root). Every routine works in
// the MatrixCommon workspace (it fits in the 6n + ncol integers an analysis fixes) and
// reports failure by its result and the status.
#include <cstdint>

#include "sparse/analysis/AnalyzeParameter.h"
#include "sparse/core/Records.h"

namespace Tarvo::quarn {

// The permuted patterns of an ordering: S, whose upper triangle the elimination tree of a
// symmetric matrix reads, and F, the transpose form the column counts read (for stype 0 the
// factor is that of A(p, f) A(p, f)'). A1 and A2 receive the matrices allocated here (the
// caller frees them; either may be null); S and F point at A, A1 or A2, or are null when not
// needed (F without counts for a lower or any other kind of A with an ordering, S without
// counts for stype 0 with an ordering). Ordering 0 (NATURAL) ignores Perm. True when the
// status is 0 afterwards.
bool permuteForAnalysis(const CSCMatrix* A, int32_t ordering, const int32_t* Perm, const int32_t* columnSubset,
                        uint64_t subsetSize, bool withCounts, CSCMatrix** A1, CSCMatrix** A2, const CSCMatrix** S,
                        const CSCMatrix** F, MatrixCommon& common);

// Elimination tree and postorder of an ordering, and with ColCount also the column counts,
// First and Level (every array n = A's nrow entries); sets flopCount and factorNnz (and
// matrixNnz for a symmetric A). A failure without a status becomes -4.
bool analyzeOrdering(const CSCMatrix* A, int32_t ordering, const int32_t* Perm, const int32_t* columnSubset,
                     uint64_t subsetSize, int32_t* Parent, int32_t* Post, int32_t* ColCount, int32_t* First,
                     int32_t* Level, MatrixCommon& common);

// Elimination tree of an upper-stored symmetric A (Liu's algorithm with path compression),
// or the column elimination tree (of A'A) of an unsymmetric A. Any other kind: false.
bool eliminationTree(const CSCMatrix* A, int32_t* Parent, MatrixCommon& common);

// Post[k] = the node numbered k by a depth-first postorder of the forest, roots by ascending
// index, children lightest first by weight (clamped to [0, n - 1]; equal weights and no
// weights by ascending index). Returns the nodes numbered (nodes under an invalid parent are
// not), -1 when the workspace cannot be had.
int32_t postorderTree(const int32_t* Parent, uint64_t n, const int32_t* weight, int32_t* Post,
                      MatrixCommon& common);

// Column counts of L including the diagonal (Gilbert, Ng and Peyton), for a lower-stored
// symmetric A (entries below the diagonal read) or an unsymmetric A (the subset columns, L L'
// = A(:, f) A(:, f)'). First[j] is the postorder number of j's first descendant, Level[j] its
// depth. RowCount (optional) counts the entries of each row of L. Sets factorNnz = sum of
// ColCount, flopCount = sum of ColCount^2 and, for a symmetric A, matrixNnz. An upper-stored
// A, a bad subset or an inconsistent tree give false.
bool rowColCounts(const CSCMatrix* A, const int32_t* columnSubset, uint64_t subsetSize, const int32_t* Parent,
                  const int32_t* Post, int32_t* RowCount, int32_t* ColCount, int32_t* First, int32_t* Level,
                  MatrixCommon& common);

// Turns the simplicial symbolic L (perm, colCounts of the postordered ordering) into a
// supernodal one: fundamental supernodes, relaxed amalgamation (relaxSize / relaxFill of the
// MatrixCommon, capped at maxQuasiSuperCols for stype +-7 and maxSuperCols for all; a wider
// fundamental supernode stays whole), the row pattern of every supernode, superParent and
// the block workspace size. S is the permuted pattern whose upper triangle describes the
// matrix (stype >= 0; for stype 0, F = S' is needed too) and Parent its elimination tree.
// forWhom 1 or 2 also lays out the values (xsize, superValPtr, maxcsize, maxesize); other
// values give the pattern only (superValPtr[0] = 123456, maxcsize = maxesize = 1). The factor
// is LL' for stype +-6 and LDL' otherwise. False when refused (status untouched), on a size
// beyond int32 (L stays simplicial), on an inconsistent tree (-4) or a failed allocation.
bool superSymbolic(int32_t forWhom, const CSCMatrix* S, const CSCMatrix* F, const int32_t* Parent, Factor* L,
                   const AnalyzeParameter& param, MatrixCommon& common);

// The sum over supernodes of (0.008 w) w, w the supernode's columns, divided by n (0 for n = 0).
double supernodeWidthScore(const Factor& L);

// h (b + h) with h = c / 2 rounded up to a multiple of |b| when |b| > 1.
int64_t halfPanelWorkspaceSize(int32_t c, int32_t b);
// b c' with c' = c rounded up to a multiple of |b| when |b| > 1.
int64_t paddedPanelSize(int32_t c, int32_t b);

// For a quasi-definite A (stype +-7): orders the columns inside every supernode so that the
// negative diagonals come first (most negative first, then the others from the largest down;
// a NaN diagonal counts as 0), then cuts every supernode that holds both signs at its first
// sign change. colCounts and superParent are left as they were. False with a negative status
// when memory fails (the supernodes are then whole, their columns sorted).
bool splitQuasiDefinite(const CSCMatrix* A, Factor* L, MatrixCommon& common);

// The last step of a supernodal analysis: per column the diagonal position in the values and
// the supernode, per supernode the sign class (from the diagonal of its first column) and
// parent, the pivot signs, the block workspace (allocated meanwhile on another thread when
// large) and, with param.deepAnalyze, the parallel level schedule. False with a negative
// status when memory fails.
bool factorDeepAnalyze(const CSCMatrix* A, Factor* L, const AnalyzeParameter& param, MatrixCommon& common);

// diagPosition and columnFlags (bit value 1 for every column of a supernode whose first
// column's matrix diagonal is negative).
void prepareColumnMaps(const CSCMatrix* A, Factor* L);

}  // namespace Tarvo::quarn
