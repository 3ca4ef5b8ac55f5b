#include "supernodal/analysis/SymbolicAnalysis.h"

namespace Tarvo::Kolm {

void KOLM_EXPAND_SYMMETRIC_PATTERN(int32_t n, Arr1<int32_t> rowind, Arr1<int32_t> colptr,
                                   Arr1<int32_t> work, Arr1<double> values,
                                   const int32_t* negate) {
    const int64_t nnz = int64_t(colptr[n + 1]) - 1;
    // Counting: the full length of every column, and the diagonal entries.
    int64_t diagonals = 0;
    for (int32_t j = 1; j <= n; ++j) work[j] = 0;
    for (int32_t j = 1; j <= n; ++j) {
        work[j] += colptr[j + 1] - colptr[j];
        for (int32_t k = colptr[j]; k < colptr[j + 1]; ++k) {
            const int32_t i = rowind[k];
            if (i == j)
                ++diagonals;
            else
                ++work[i];
        }
    }
    const int64_t total = 2 * nnz - diagonals;

    // Making room: each column's own entries move to the end of its new segment, the
    // places for its mirrored entries stay in front of them. Entries only move up, so
    // working from the last column never overwrites one not yet moved.
    int64_t end = total + 1;
    int32_t oldNext = colptr[n + 1];
    for (int32_t j = n; j >= 1; --j) {
        const int32_t oldStart = colptr[j];
        const int32_t own = oldNext - oldStart;
        const int64_t dest = end - own;
        for (int32_t t = own - 1; t >= 0; --t) {
            rowind[dest + t] = rowind[oldStart + t];
            if (values) values[dest + t] = values[oldStart + t];
        }
        colptr[j] = int32_t(dest);
        end -= work[j];
        work[j] = own;
        oldNext = oldStart;
    }

    // Mirroring: each off-diagonal entry of column j goes in front of column i's entries.
    // With a lower-triangle input i > j, so column j still holds only its own entries
    // when its turn comes.
    const bool flip = negate && *negate == 1;
    for (int32_t j = n; j >= 1; --j) {
        const int32_t first = colptr[j];
        for (int32_t p = first; p < first + work[j]; ++p) {
            const int32_t i = rowind[p];
            if (i == j) continue;
            const int32_t q = --colptr[i];
            rowind[q] = j;
            if (values) values[q] = flip ? -values[p] : values[p];
        }
    }
    colptr[n + 1] = int32_t(total + 1);
}

}  // namespace Tarvo::Kolm
