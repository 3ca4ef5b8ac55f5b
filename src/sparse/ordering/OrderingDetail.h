#pragma once
// Steps shared by the orderings of the library (not part of its face).
#include <cstdint>

#include "sparse/core/Records.h"
#include "sparse/ordering/Ordering.h"

namespace Tarvo::quarn::detail {

// xtype 0..3 with the value arrays it needs.
bool validOrderingKind(const CSCMatrix* A);

// Drops repeated row indices inside every column of a packed C (first occurrence kept).
// Needs the flag array for C's nrow rows.
void removeRepeatedEntries(CSCMatrix* C, MatrixCommon& common);

// The graph of A that the orderings work on: both triangles of a symmetric A, or the pattern
// of A(:, f) A(:, f)' for stype 0, without the diagonal (mode -1; -2 adds spare room), every
// neighbour once. Null with a negative status on failure.
CSCMatrix* orderingGraph(const CSCMatrix* A, const int32_t* columnSubset, uint64_t subsetSize, int32_t mode,
                         MatrixCommon& common);

// The control of the strategy selected by currentMethod (0..8); present false otherwise.
void strategyControl(const MatrixCommon& common, double control[kOrderingControlSize], bool& present);

}  // namespace Tarvo::quarn::detail
