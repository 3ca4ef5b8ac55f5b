#pragma once
// The forms of a Factor and the moves between them: symbolic (xtype 0) or numeric (1..3),
// simplicial or supernodal, LL' or LDL', and, when simplicial, packed or with room between
// its columns, with its columns in storage order (monotonic) or not.
//
// Simplicial storage: column j holds colNz[j] entries from colPtr[j] in rowIndex and values,
// its diagonal first. The columns form a doubly linked list in storage order through next
// and prev: entry n + 1 is the head (next = first column, prev = -1), entry n the tail
// (prev = last column, next = -1); colPtr[n] is the first free position, nzmax the capacity.
//
// Growth (MatrixCommon): growFactor (storage ratio, at least 1.2 in reallocateColumn),
// columnGrowFactor (column length ratio) and columnGrowExtra (extra entries). A NaN parameter
// counts as 1. Growth applies when growFactor >= 1, columnGrowFactor >= 1 and
// columnGrowExtra > 0. Every allocation goes through the tracked allocator; a failure leaves
// a negative status and the Factor in a consistent form.
#include <cstdint>

#include "sparse/core/Records.h"

namespace Tarvo::quarn {

// Converts L to the target form. False with L unchanged for an xtype of L above 3, a numeric
// L without its values, a target kind above 3 or a supernodal zomplex target. Otherwise the
// conversion runs and the result is status >= 0:
//   any -> symbolic simplicial; symbolic simplicial -> symbolic supernodal; numeric
//   supernodal -> symbolic supernodal (values freed); numeric simplicial -> symbolic
//   supernodal: nothing; symbolic -> numeric supernodal (values allocated; when the
//   supernodal arrays cannot be had, symbolic simplicial); numeric -> numeric supernodal:
//   nothing; symbolic -> numeric simplicial; numeric supernodal -> numeric simplicial;
//   numeric simplicial -> numeric simplicial (LL'/LDL', packing and order as asked).
bool changeFactor(int32_t toXtype, bool toLL, bool toSuper, bool toPacked, bool toMonotonic,
                  Factor* L, MatrixCommon& common);

// Frees the numeric and structural arrays: L becomes symbolic simplicial (perm and colCounts
// stay), minor n, isLL = toLL.
void toSimplicialSymbolic(Factor* L, bool toLL, MatrixCommon& common);

// Allocates superCol, superRowPtr, superValPtr (nsuper + 1) and superRowIndex (ssize, at
// least 1) from the current nsuper and ssize for the analysis to fill; L becomes symbolic
// supernodal. False (the four freed) when an allocation fails.
bool toSuperSymbolic(Factor* L, bool toLL, MatrixCommon& common);

// Allocates the xsize values of a supernodal factor of kind 1 or 2 (a single entry is set
// to 0); isLL is kept.
bool allocateSuperValues(int32_t kind, Factor* L, MatrixCommon& common);

// Allocates colPtr, colNz, next and prev and links the columns in order; false (all freed)
// on failure.
bool allocateSimplicialArrays(Factor* L, MatrixCommon& common);

// Links columns 0..n-1 in order between head n + 1 and tail n; isMonotonic true.
void initColumnList(Factor* L);

// Symbolic simplicial to numeric simplicial: every column starts with its diagonal 1 and room
// for len(j) = min(max(colCounts[j], 1), n - j) entries (packed), or len(j) enlarged by the
// growth parameters (unpacked).
void simplicialSymbolicToNumeric(Factor* L, bool toLL, bool toPacked, int32_t toXtype,
                                 MatrixCommon& common);

// Numeric simplicial conversions: LL' <-> LDL' (a non-positive pivot is left as it is; the
// first such column of an LDL' to LL' conversion becomes minor), repacked into new storage
// when packing or order is asked for and the columns are out of order, else in place.
void changeSimplicialNumeric(Factor* L, bool toLL, bool toPacked, bool toMonotonic,
                             MatrixCommon& common);

// Numeric supernodal to numeric simplicial: packed into exactly the entries of the
// supernodes, or with the columns kept at their places inside the supernodal values.
void superToSimplicialNumeric(Factor* L, bool toPacked, bool toLL, MatrixCommon& common);

// Moves the columns of a simplicial numeric factor, in list order, down to the first free
// position (each keeping up to columnGrowExtra of room); other factors: true, no change.
bool packFactor(Factor* L, MatrixCommon& common);

// Makes column j of a simplicial numeric factor able to hold need entries (enlarged by the
// growth parameters, at most n - j), moving it to the end of the storage and enlarging the
// storage when full. When the storage cannot grow L becomes symbolic simplicial and the
// result is false.
bool reallocateColumn(uint64_t j, uint64_t need, Factor* L, MatrixCommon& common);

// Resizes the row indices and values of a simplicial numeric factor; false for others.
bool reallocateFactor(uint64_t newCapacity, Factor* L, MatrixCommon& common);

}  // namespace Tarvo::quarn
