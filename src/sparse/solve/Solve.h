#pragma once
// Solves with a numeric Factor: the solve driver (nine systems by SolveType, dense right-hand
// sides of any width), its wrappers with the scaling steps and the damping of a regularised
// factor, and the layout routines that permute right-hand sides into the kernels' work
// layouts and back. The supernodal triangular solves are members of Factor (Records.h).
#include <cstdint>

#include "sparse/core/Records.h"

namespace Tarvo::quarn {

// The systems, for A = P' L L' P or A = P' L D L' P (P the Factor's permutation).
enum SolveType : int32_t {
    SOLVE_A = 0,     // A x = b
    SOLVE_LDLT = 1,  // L L' x = b or L D L' x = b
    SOLVE_LD = 2,    // L D x = b
    SOLVE_DLT = 3,   // D L' x = b
    SOLVE_L = 4,     // L x = b
    SOLVE_LT = 5,    // L' x = b
    SOLVE_D = 6,     // D x = b (x = b for an LL' factor)
    SOLVE_P = 7,     // x = P b
    SOLVE_PT = 8,    // x = P' b
};

// Solves system sys for the right-hand sides B into the handle X (n x nrhs, leading
// dimension n; real when L and B are, else complex, or zomplex with preferZomplex; real for
// codes 7 and 8 with a real B). Y and E are the workspace handles. A handle keeps its matrix
// when shape and kind fit, else gets a new one; what the handles hold belongs to their owner.
// The permutation is applied for codes 0, 7 and 8 unless the ordering is natural. False with
// nothing touched when the arguments do not fit (a kind without values, sys above 8, B not n
// rows or its leading dimension below n); false with a negative status when memory fails.
// Simplicial factors are solved by the real simplicial kernels (a complex or zomplex
// simplicial factor is refused).
// Sparse-subset form (Bset given; real factor, B one real column): Bset's first column lists
// the rows of B that may be non-zero; only the rows of the solution's pattern are computed
// and written into X, and Xset (an n x 1 pattern, held by its handle) lists them. A
// supernodal LL' factor is made simplicial for good; a supernodal LDL' factor is refused
// (false, status -4). The inverse permutation is built once and kept in the Factor.
bool solve2(int32_t sys, Factor* L, const DenseMatrix* B, const CSCMatrix* Bset, DenseMatrix** X, CSCMatrix** Xset,
            DenseMatrix** Y, DenseMatrix** E, MatrixCommon& common);

// solve2 with the Factor's applied scaling steps around it (codes below 6) and the damping of
// a regularised factor: with beta > 0 and the largest factor diagonal dmax > 0 the solution is
// multiplied by 1 / (2 beta / dmax + 1) for codes 0..5, and for code 6 on an LDL' factor
// (for a simplicial factor beta is betaApplied, the shift its rows actually received).
// Returns a new X (freeDense) or null.
DenseMatrix* solve(int32_t sys, Factor* L, const DenseMatrix* B, MatrixCommon& common);

// The same into the caller's X, which must already have n rows, B's column count, leading
// dimension n and the result kind; otherwise false and X is left as it was.
bool solveInto(int32_t sys, Factor* L, const DenseMatrix* B, DenseMatrix* X, MatrixCommon& common);

// The simplicial kernels of a real numeric simplicial L on Y in row form (Y->nrow = w values
// of each of the n rows side by side, w = 1..4; the diagonal solve takes any w). With a
// subset (Yseti, ysetlen; w = 1) only the listed columns are visited, in list order forward
// and in reverse backward. Systems: A and LDLT forward then backward; LD, DLT, L, LT, D as
// named (D does nothing for LL'); P and PT nothing.
void simplicialSolveReal(int32_t sys, const Factor* L, DenseMatrix* Y, const int32_t* Yseti, int32_t ysetlen);
// The same systems with a complex (interleaved) or zomplex (split) L and Y of its kind, one
// right-hand side (w = 1; the diagonal solve takes any w), column by column: the backward
// kernels solve with L^H, and every division uses the real part of the diagonal entry.
void simplicialSolveComplex(int32_t sys, const Factor* L, DenseMatrix* Y, const int32_t* Yseti, int32_t ysetlen);
void simplicialSolveZomplex(int32_t sys, const Factor* L, DenseMatrix* Y, const int32_t* Yseti, int32_t ysetlen);
// The chain a kernel takes at column j: 1 (single), 2 or 3 columns. Forward chains start at
// columns with at least four entries whose next columns nest; backward chains end at j >= 4,
// and are at most 2 long at width 4.
int32_t simplicialForwardChain(const Factor* L, int32_t j);
int32_t simplicialBackwardChain(const Factor* L, int32_t j, int32_t width);

// The result kind of solve2 for system sys.
int32_t solveResultKind(int32_t sys, const Factor* L, const DenseMatrix* B, const MatrixCommon& common);

// Columns k1 .. k1 + ncols - 1 of B (clipped to its width) into Y in column form, row k of the
// block from row perm[k] of B (perm null: the identity), converted to Y's kind; a real Y takes
// a complex column as two columns (real parts, then imaginary parts). Sets Y's shape.
void permuteRhs(const DenseMatrix* B, const int32_t* perm, int32_t k1, int32_t ncols, DenseMatrix* Y);
// Row k of block column jj of Y (column form, Y's leading dimension) into row perm[k], column
// k1 + jj of X, converted to X's kind. The block and the row count are X's.
void unpermuteSolution(const DenseMatrix* Y, const int32_t* perm, int32_t k1, int32_t ncols, DenseMatrix* X);
// The same pair in row form (the values of row k of the block lie together).
void permuteTransposeRhs(const DenseMatrix* B, const int32_t* perm, int32_t k1, int32_t ncols, DenseMatrix* Y);
void unpermuteTransposeSolution(const DenseMatrix* Y, const int32_t* perm, int32_t k1, int32_t ncols,
                                DenseMatrix* X);

}  // namespace Tarvo::quarn
