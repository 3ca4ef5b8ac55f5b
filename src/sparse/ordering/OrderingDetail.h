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

// The opening of the minimum degree orderings after their argument checks: status 0; n = 0
// sets the three statistics to 0 (result 0: done); a matrix whose pattern is not valid or a
// symmetric kind that is not square gives status -4 (result -1); otherwise 1.
inline int32_t startMinimumDegree(const CSCMatrix* A, MatrixCommon& common) {
    common.status = kStatusOk;
    if (A->nrow == 0) {
        common.flopCount = common.factorNnz = common.matrixNnz = 0;
        return 0;
    }
    if (!validPattern(A) || (A->stype != 0 && A->nrow != A->ncol)) {
        common.status = kStatusInvalid;
        return -1;
    }
    return 1;
}

// The column lengths of the graph C of the minimum degree cores into length; sets matrixNnz
// to n + nnz(C) / 2 and returns nnz(C).
inline int32_t graphLengths(const CSCMatrix* C, int32_t* length, MatrixCommon& common) {
    const int32_t n = int32_t(C->ncol);
    for (int32_t j = 0; j < n; ++j) length[j] = C->colPtr[j + 1] - C->colPtr[j];
    const int32_t used = C->colPtr[n];
    common.matrixNnz = double(n) + double(used / 2);
    return used;
}

// The statistics of a minimum degree core's info: flopCount = n + divisions + 2 LDL' pairs,
// factorNnz = n + nnz(L below the diagonal).
inline void recordCoreStatistics(uint64_t n, const double* info, MatrixCommon& common) {
    common.flopCount = double(n) + info[10] + 2.0 * info[11];
    common.factorNnz = double(n) + info[9];
}

}  // namespace Tarvo::quarn::detail
