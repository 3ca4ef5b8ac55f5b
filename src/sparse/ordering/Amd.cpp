// Approximate minimum degree ordering: the graph of the matrix (both triangles, no diagonal),
// the elimination of Debian's AMD package (amd_2) behind amdCore, the postorder of the
// assembly tree it leaves, and the factor statistics of the order. Also the product pattern
// A A' of an unsymmetric matrix that every graph ordering of the library uses.
#include <amd.h>

#include <algorithm>
#include <cstdint>

#include "sparse/core/MatrixOps.h"
#include "sparse/core/SparseDetail.h"
#include "sparse/core/Transpose.h"
#include "sparse/ordering/Ordering.h"
#include "sparse/ordering/OrderingDetail.h"

namespace Tarvo::quarn {

bool validPattern(const CSCMatrix* A) {
    if (!A || !A->colPtr || (A->nzmax > 0 && !A->rowIndex) || (!A->packed && !A->colCount)) return false;
    const int64_t nrow = int64_t(A->nrow), nzmax = int64_t(A->nzmax);
    for (uint64_t j = 0; j < A->ncol; ++j) {
        const int64_t begin = A->colPtr[j];
        const int64_t end = A->packed ? int64_t(A->colPtr[j + 1]) : begin + int64_t(A->colCount[j]);
        if (begin < 0 || end < begin || end > nzmax) return false;
        for (int64_t p = begin; p < end; ++p)
            if (A->rowIndex[p] < 0 || A->rowIndex[p] >= nrow) return false;
    }
    return true;
}

namespace detail {

bool validOrderingKind(const CSCMatrix* A) {
    return A && A->xtype >= 0 && A->xtype <= 3 && hasValidValues(A);
}

void removeRepeatedEntries(CSCMatrix* C, MatrixCommon& common) {
    int32_t out = 0;
    for (uint64_t j = 0; j < C->ncol; ++j) {
        const int32_t begin = C->colPtr[j], end = C->colPtr[j + 1];
        const int32_t m = clearFlag(common);
        C->colPtr[j] = out;
        for (int32_t p = begin; p < end; ++p) {
            const int32_t i = C->rowIndex[p];
            if (common.flag[i] == m) continue;
            common.flag[i] = m;
            C->rowIndex[out++] = i;
        }
    }
    C->colPtr[C->ncol] = out;
    clearFlag(common);
}

CSCMatrix* orderingGraph(const CSCMatrix* A, const int32_t* columnSubset, uint64_t subsetSize, int32_t mode,
                         MatrixCommon& common) {
    CSCMatrix* C = A->stype != 0 ? copyWithStype(A, 0, mode, common)
                                 : formAAT(A, columnSubset, subsetSize, mode, common);
    if (!C || common.status < 0) {
        const int32_t failure = common.status < 0 ? common.status : kStatusInvalid;
        freeSparse(&C, common);
        common.status = failure;
        return nullptr;
    }
    removeRepeatedEntries(C, common);
    return C;
}

void strategyControl(const MatrixCommon& common, double control[kOrderingControlSize], bool& present) {
    present = common.currentMethod >= 0 && common.currentMethod <= 8;
    if (!present) return;
    const OrderingStrategy& s = common.methods[common.currentMethod];
    control[0] = s.denseThreshold;
    control[1] = s.aggressiveAbsorption ? 1.0 : 0.0;
}

}  // namespace detail

CSCMatrix* formAAT(const CSCMatrix* A, const int32_t* columnSubset, uint64_t subsetSize, int32_t mode,
                   MatrixCommon& common) {
    if (!detail::validOrderingKind(A) || A->stype != 0) return nullptr;
    const bool withValues = mode > 0;
    if (withValues && A->xtype != 1) return nullptr;
    common.status = kStatusOk;
    if (!validPattern(A)) {
        common.status = kStatusInvalid;
        return nullptr;
    }
    const uint64_t n = A->nrow;
    if (!allocateWork(n, std::max(n, A->ncol), withValues ? n : 0, common)) return nullptr;
    CSCMatrix* F = transposePermuted(A, withValues ? 1 : 0, nullptr, columnSubset, subsetSize, common);
    if (!F) {
        if (common.status == kStatusOk) common.status = kStatusInvalid;
        return nullptr;
    }
    int32_t* flag = common.flag;
    // Visits the rows i of column j of A A' (each once, j itself left out when mode < 0).
    auto forEachRow = [&](uint64_t j, auto&& visit) {
        const int32_t mark = clearFlag(common);
        if (mode < 0) flag[j] = mark;
        for (int32_t p = F->colPtr[j]; p < F->colPtr[j + 1]; ++p) {
            const int32_t t = F->rowIndex[p];
            for (int32_t q = A->colPtr[t]; q < A->columnEnd(uint64_t(t)); ++q) {
                const int32_t i = A->rowIndex[q];
                if (flag[i] == mark) continue;
                flag[i] = mark;
                visit(i);
            }
        }
    };
    uint64_t count = 0;
    bool fits = true;
    for (uint64_t j = 0; j < n && fits; ++j) {
        forEachRow(j, [&](int32_t) { ++count; });
        fits = count < kMaxEntries;
    }
    uint64_t capacity = count;
    if (fits && mode == -2) capacity = addSizeChecked(addSizeChecked(count, count / 2, fits), n, fits);
    if (!fits || capacity >= kMaxEntries) {
        freeSparse(&F, common);
        clearFlag(common);
        common.status = kStatusTooLarge;
        return nullptr;
    }
    CSCMatrix* C = allocateSparse(n, n, capacity, false, true, 0, withValues ? 1 : 0, common);
    if (!C) {
        const int32_t failure = common.status;
        freeSparse(&F, common);
        clearFlag(common);
        common.status = failure;
        return nullptr;
    }
    int32_t filled = 0;
    double* x = common.xwork;
    const double* a = A->realValues();
    const double* f = withValues ? F->realValues() : nullptr;
    for (uint64_t j = 0; j < n; ++j) {
        C->colPtr[j] = filled;
        forEachRow(j, [&](int32_t i) { C->rowIndex[filled++] = i; });
        if (!withValues) continue;
        for (int32_t p = F->colPtr[j]; p < F->colPtr[j + 1]; ++p) {
            const int32_t t = F->rowIndex[p];
            for (int32_t q = A->colPtr[t]; q < A->columnEnd(uint64_t(t)); ++q) x[A->rowIndex[q]] += a[q] * f[p];
        }
        for (int32_t p = C->colPtr[j]; p < filled; ++p) {
            C->realValues()[p] = x[C->rowIndex[p]];
            x[C->rowIndex[p]] = 0.0;
        }
    }
    C->colPtr[n] = filled;
    freeSparse(&F, common);
    clearFlag(common);
    return C;
}

int32_t amdPostTree(int32_t root, int32_t k, int32_t* childHead, const int32_t* sibling, int32_t* order,
                    int32_t* stack) {
    int32_t top = 0;
    stack[0] = root;
    while (top >= 0) {
        const int32_t i = stack[top];
        const int32_t child = childHead[i];
        if (child == -1) {
            --top;
            order[i] = k++;
            continue;
        }
        // Push the children so that the first of the list is on top, and detach them.
        int32_t count = 0;
        for (int32_t f = child; f != -1; f = sibling[f]) ++count;
        int32_t at = top + count;
        for (int32_t f = child; f != -1; f = sibling[f]) stack[at--] = f;
        top += count;
        childHead[i] = -1;
    }
    return k;
}

void amdPostorder(int32_t n, const int32_t* parent, const int32_t* superSize, const int32_t* frontSize,
                  int32_t* order, int32_t* childHead, int32_t* sibling, int32_t* stack) {
    std::fill(childHead, childHead + n, -1);
    std::fill(sibling, sibling + n, -1);
    for (int32_t j = n - 1; j >= 0; --j) {
        if (superSize[j] <= 0 || parent[j] == -1) continue;
        sibling[j] = childHead[parent[j]];
        childHead[parent[j]] = j;
    }
    // The child with the largest front (the last of them) moves to the end of each list.
    for (int32_t i = 0; i < n; ++i) {
        if (superSize[i] <= 0 || childHead[i] == -1) continue;
        int32_t previous = -1, largest = -1, beforeLargest = -1, biggest = -1;
        for (int32_t f = childHead[i]; f != -1; previous = f, f = sibling[f]) {
            if (frontSize[f] >= largest) {
                largest = frontSize[f];
                beforeLargest = previous;
                biggest = f;
            }
        }
        const int32_t after = sibling[biggest];
        if (after == -1) continue;
        if (beforeLargest == -1)
            childHead[i] = after;
        else
            sibling[beforeLargest] = after;
        sibling[biggest] = -1;
        sibling[previous] = biggest;
    }
    std::fill(order, order + n, -1);
    int32_t k = 0;
    for (int32_t i = 0; i < n; ++i)
        if (parent[i] == -1 && superSize[i] > 0) k = amdPostTree(i, k, childHead, sibling, order, stack);
}

void amdCore(int32_t n, int32_t* listStart, int32_t* store, int32_t* listLength, int32_t storeSize,
             int32_t storeUsed, int32_t* superSize, int32_t* listNext, int32_t* listLast, int32_t* listHead,
             int32_t* elementCount, int32_t* degree, int32_t* workFlag, const double* control, double* info) {
    amd_2(n, listStart, store, listLength, storeSize, storeUsed, superSize, listNext, listLast, listHead,
          elementCount, degree, workFlag, const_cast<double*>(control), info);
    if (info) info[0] = 0.0;
    // The elimination leaves the assembly tree (listStart), the supervariable sizes and the
    // front sizes; the order is the library's postorder of that tree. Elements take as many
    // positions as their supervariable holds, the rows absorbed into an element the ones
    // before the element's own, dense rows the last ones in increasing order.
    amdPostorder(n, listStart, superSize, elementCount, workFlag, listHead, listNext, listLast);
    std::fill(listHead, listHead + n, -1);
    for (int32_t e = 0; e < n; ++e)
        if (workFlag[e] != -1) listHead[workFlag[e]] = e;
    int32_t placed = 0;
    for (int32_t k = 0; k < n && listHead[k] != -1; ++k) {
        const int32_t e = listHead[k];
        listNext[e] = placed;
        placed += superSize[e];
    }
    for (int32_t i = 0; i < n; ++i) {
        if (superSize[i] != 0) continue;
        const int32_t e = listStart[i];
        listNext[i] = e != -1 ? listNext[e]++ : placed++;
    }
    for (int32_t i = 0; i < n; ++i) listLast[listNext[i]] = i;
}

bool orderAmd(const CSCMatrix* A, const int32_t* columnSubset, uint64_t subsetSize, int32_t* perm,
              MatrixCommon& common) {
    if (!detail::validOrderingKind(A) || !perm) return false;
    const uint64_t n = A->nrow;
    if (const int32_t start = detail::startMinimumDegree(A, common); start <= 0) return start == 0;
    bool ok = true;
    const uint64_t work = std::max(multiplySizeChecked(6, n, ok), A->ncol);
    if (!ok) {
        common.status = kStatusTooLarge;
        return false;
    }
    if (!allocateWork(n, work, 0, common)) return false;
    CSCMatrix* C = detail::orderingGraph(A, columnSubset, subsetSize, -2, common);
    if (!C) return false;
    const int32_t order = int32_t(n);
    int32_t* degree = common.iwork;
    int32_t* workFlag = degree + order;
    int32_t* length = workFlag + order;
    int32_t* superSize = length + order;
    int32_t* next = superSize + order;
    int32_t* elementCount = next + order;
    const int32_t used = detail::graphLengths(C, length, common);
    double control[kOrderingControlSize];
    bool withControl = false;
    detail::strategyControl(common, control, withControl);
    double info[kOrderingInfoSize] = {};
    amdCore(order, C->colPtr, C->rowIndex, length, int32_t(C->nzmax), used, superSize, next, perm, common.head,
            elementCount, degree, workFlag, withControl ? control : nullptr, info);
    detail::recordCoreStatistics(n, info, common);
    freeSparse(&C, common);
    std::fill(common.head, common.head + n + 1, -1);
    return true;
}

}  // namespace Tarvo::quarn
