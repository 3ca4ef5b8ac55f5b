// The orderings handed to packages: METIS nested dissection of the matrix graph, COLAMD and
// CCOLAMD on the transposed pattern of an unsymmetric matrix, csymamd of a symmetric one.
// The library chooses the package settings, guards METIS by size, density and memory, and
// maps the packages' outcomes onto true / false with a status.
#include <ccolamd.h>
#include <colamd.h>
#include <metis.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <mutex>

#include "core/MetisLock.h"
#include "sparse/analysis/Analysis.h"
#include "sparse/core/MatrixOps.h"
#include "sparse/core/Transpose.h"
#include "sparse/ordering/Ordering.h"
#include "sparse/ordering/OrderingDetail.h"

static_assert(sizeof(idx_t) == sizeof(int32_t), "METIS is used with 32-bit indices");

namespace Tarvo::quarn {

namespace {

// perm := perm(post(k)) for the elimination-tree postorder of the ordering perm (method
// code), the tree arrays placed in iwork after `offset` entries and the copy of perm in the
// first n. False when the analysis of the ordering fails.
bool postorderOrdering(const CSCMatrix* A, int32_t code, const int32_t* columnSubset, uint64_t subsetSize,
                       uint64_t offset, int32_t* perm, MatrixCommon& common) {
    const uint64_t n = A->nrow;
    int32_t* parent = common.iwork + offset;
    int32_t* post = parent + n;
    if (!analyzeOrdering(A, code, perm, columnSubset, subsetSize, parent, post, nullptr, nullptr, nullptr, common) ||
        common.status != kStatusOk)
        return false;
    int32_t* copy = common.iwork;
    std::copy(perm, perm + n, copy);
    for (uint64_t k = 0; k < n; ++k) perm[k] = copy[post[k]];
    return true;
}

// The knobs of the strategy that currentMethod selects, on top of the package's defaults.
void columnKnobs(const MatrixCommon& common, double* knobs, int denseRow, int denseColumn, int aggressive,
                 int orderForLu) {
    if (common.currentMethod > 8 || common.currentMethod < 0) {
        knobs[denseRow] = -1;
        return;
    }
    const OrderingStrategy& s = common.methods[common.currentMethod];
    knobs[denseColumn] = s.denseThreshold;
    knobs[denseRow] = s.denseRowThreshold;
    knobs[aggressive] = s.aggressiveAbsorption ? 1.0 : 0.0;
    if (orderForLu >= 0) knobs[orderForLu] = s.orderForLu ? 1.0 : 0.0;
}

// C = A(:, f)' as a sorted pattern of the given capacity (A's ncol rows, nrow columns).
CSCMatrix* transposedPattern(const CSCMatrix* A, const int32_t* columnSubset, uint64_t subsetSize,
                             uint64_t capacity, MatrixCommon& common) {
    CSCMatrix* C = allocateSparse(A->ncol, A->nrow, capacity, true, true, 0, 0, common);
    if (!C) return nullptr;
    if (!transposeUnsymmetric(A, 0, nullptr, columnSubset, subsetSize, C, common)) {
        const int32_t failure = common.status < 0 ? common.status : kStatusInvalid;
        freeSparse(&C, common);
        common.status = failure;
        return nullptr;
    }
    return C;
}

// The common start of the package orderings: a valid kind and pattern.
bool acceptedForOrdering(const CSCMatrix* A, const int32_t* perm, MatrixCommon& common) {
    if (!detail::validOrderingKind(A) || !perm) return false;
    common.status = kStatusOk;
    if (!validPattern(A)) {
        common.status = kStatusInvalid;
        return false;
    }
    return true;
}

}  // namespace

bool metisMemoryOk(uint64_t n, int64_t nnz, MatrixCommon& common) {
    const double factor = common.metisMemoryFactor;
    if (!(factor > 0)) return true;
    const double guess = 10.0 * double(std::max<int64_t>(nnz, 0)) + 50.0 * double(std::max<uint64_t>(n, 1)) + 4096.0;
    if (guess * factor * 4.0 >= 18446744073709551616.0) return false;
    const uint64_t count = uint64_t(guess * factor);
    void* trial = allocateTracked(count, sizeof(int32_t), common);
    if (!trial) return false;
    freeTracked(count, sizeof(int32_t), trial, common);
    return true;
}

bool orderMetis(const CSCMatrix* A, const int32_t* columnSubset, uint64_t subsetSize, bool postorder,
                int32_t* perm, MatrixCommon& common) {
    if (!acceptedForOrdering(A, perm, common)) return false;
    const uint64_t n = A->nrow;
    if (n == 0) return true;
    if (A->stype != 0 && A->nrow != A->ncol) {
        common.status = kStatusInvalid;
        return false;
    }
    bool ok = true;
    const uint64_t work = addSizeChecked(multiplySizeChecked(4, n, ok), A->stype == 0 ? A->ncol : 0, ok);
    if (!ok) {
        common.status = kStatusTooLarge;
        return false;
    }
    if (!allocateWork(n, work, 0, common)) return false;
    CSCMatrix* B = detail::orderingGraph(A, columnSubset, subsetSize, -1, common);
    if (!B) return false;
    const int64_t edges = B->colPtr[n];
    common.matrixNnz = double(n) + double(edges / 2);
    const double density = double(edges) / (double(n) * double(n));
    const bool tooDense = common.metisSwitchSize != 0 && n > common.metisSwitchSize &&
                          density > common.metisSwitchDensity;
    if (edges == 0 || tooDense || !metisMemoryOk(n, edges, common)) {
        identityPermutation(perm, int32_t(n));
        const int32_t status = common.status;
        freeSparse(&B, common);
        common.status = status;
        return status == kStatusOk;
    }
    idx_t vertices = idx_t(n);
    int rc;
    {
        std::lock_guard<std::mutex> turn(metisLock());
        rc = METIS_NodeND(&vertices, B->colPtr, B->rowIndex, nullptr, nullptr, common.iwork + n, common.iwork);
    }
    freeSparse(&B, common);
    if (rc != METIS_OK) {
        // A failure of the package is a failure of the ordering, whatever it wrote.
        common.status = rc == METIS_ERROR_MEMORY ? kStatusOutOfMemory : kStatusInvalid;
        return false;
    }
    std::copy(common.iwork + n, common.iwork + 2 * n, perm);
    if (postorder) return postorderOrdering(A, ORDERING_METIS, columnSubset, subsetSize,
                                            2 * n + (A->stype == 0 ? A->ncol : 0), perm, common);
    return common.status == kStatusOk;
}

bool orderColamd(const CSCMatrix* A, const int32_t* columnSubset, uint64_t subsetSize, bool postorder,
                 int32_t* perm, MatrixCommon& common) {
    if (!detail::validOrderingKind(A) || !perm || A->stype != 0) return false;
    if (!acceptedForOrdering(A, perm, common)) return false;
    const uint64_t nrow = A->nrow, ncol = A->ncol;
    bool ok = true;
    const uint64_t work = addSizeChecked(multiplySizeChecked(4, nrow, ok), ncol, ok);
    const uint64_t length = ok && A->nzmax < kMaxEntries && ncol < kMaxEntries && nrow < kMaxEntries
                                ? colamd_recommended(int(A->nzmax), int(ncol), int(nrow))
                                : 0;
    if (!ok || length == 0 || length >= kMaxEntries) {
        common.status = kStatusTooLarge;
        return false;
    }
    double knobs[COLAMD_KNOBS];
    colamd_set_defaults(knobs);
    if (!allocateWork(0, work, 0, common)) return false;
    CSCMatrix* C = transposedPattern(A, columnSubset, subsetSize, length, common);
    if (!C) return false;
    columnKnobs(common, knobs, COLAMD_DENSE_ROW, COLAMD_DENSE_COL, COLAMD_AGGRESSIVE, -1);
    int stats[COLAMD_STATS] = {};
    const int done = colamd(int(ncol), int(nrow), int(length), C->rowIndex, C->colPtr, knobs, stats);
    const bool success = done && (stats[COLAMD_STATUS] == COLAMD_OK || stats[COLAMD_STATUS] == COLAMD_OK_BUT_JUMBLED);
    if (success) std::copy(C->colPtr, C->colPtr + nrow, perm);
    freeSparse(&C, common);
    if (!success) {
        common.status = kStatusInvalid;
        return false;
    }
    if (postorder) return postorderOrdering(A, ORDERING_COLAMD, columnSubset, subsetSize, 2 * nrow + ncol, perm, common);
    return true;
}

bool orderCcolamd(const CSCMatrix* A, const int32_t* columnSubset, uint64_t subsetSize,
                  const int32_t* constraintSets, int32_t* perm, MatrixCommon& common) {
    if (!detail::validOrderingKind(A) || !perm || A->stype != 0) return false;
    if (!acceptedForOrdering(A, perm, common)) return false;
    const uint64_t nrow = A->nrow, ncol = A->ncol;
    const uint64_t length = A->nzmax < kMaxEntries && ncol < kMaxEntries && nrow < kMaxEntries
                                ? ccolamd_recommended(int(A->nzmax), int(ncol), int(nrow))
                                : 0;
    if (length == 0 || length >= kMaxEntries) {
        common.status = kStatusTooLarge;
        return false;
    }
    if (!allocateWork(0, std::max(nrow, ncol), 0, common)) return false;
    CSCMatrix* C = transposedPattern(A, columnSubset, subsetSize, length, common);
    if (!C) return false;
    double knobs[CCOLAMD_KNOBS];
    ccolamd_set_defaults(knobs);
    columnKnobs(common, knobs, CCOLAMD_DENSE_ROW, CCOLAMD_DENSE_COL, CCOLAMD_AGGRESSIVE, CCOLAMD_LU);
    int stats[CCOLAMD_STATS] = {};
    const int done = ccolamd(int(ncol), int(nrow), int(length), C->rowIndex, C->colPtr, knobs, stats,
                             const_cast<int32_t*>(constraintSets));
    const bool success = done && (stats[CCOLAMD_STATUS] == CCOLAMD_OK || stats[CCOLAMD_STATUS] == CCOLAMD_OK_BUT_JUMBLED);
    if (success) std::copy(C->colPtr, C->colPtr + nrow, perm);
    freeSparse(&C, common);
    if (!success) common.status = kStatusInvalid;
    return success;
}

bool orderCsymamd(const CSCMatrix* A, const int32_t* constraintSets, int32_t* perm, MatrixCommon& common) {
    if (!detail::validOrderingKind(A) || !perm || A->nrow != A->ncol || !A->packed) return false;
    if (!acceptedForOrdering(A, perm, common)) return false;
    const uint64_t n = A->nrow;
    if (!allocateWork(n, 0, 0, common)) return false;
    double knobs[CCOLAMD_KNOBS];
    ccolamd_set_defaults(knobs);
    if (common.currentMethod >= 0 && common.currentMethod <= 8) {
        const OrderingStrategy& s = common.methods[common.currentMethod];
        knobs[CCOLAMD_DENSE_ROW] = s.denseThreshold;
        knobs[CCOLAMD_AGGRESSIVE] = s.aggressiveAbsorption ? 1.0 : 0.0;
    }
    int stats[CCOLAMD_STATS] = {};
    const int done = csymamd(int(n), A->rowIndex, A->colPtr, common.head, knobs, stats, &std::calloc, &std::free,
                             const_cast<int32_t*>(constraintSets), A->stype);
    const bool success = done && (stats[CCOLAMD_STATUS] == CCOLAMD_OK || stats[CCOLAMD_STATUS] == CCOLAMD_OK_BUT_JUMBLED);
    if (success) std::copy(common.head, common.head + n, perm);
    std::fill(common.head, common.head + n + 1, -1);
    if (!success) common.status = kStatusInvalid;
    return success;
}

}  // namespace Tarvo::quarn
