// Constrained approximate minimum degree: every row carries a set number and the rows of a
// lower-numbered set are all ordered before those of a higher one. The elimination is Debian's
// CAMD package (camd_2) behind camdCore; the graph, the control, the sets and the statistics
// are the library's own.
#include <camd.h>

#include <algorithm>

#include "sparse/core/MatrixOps.h"
#include "sparse/ordering/Ordering.h"
#include "sparse/ordering/OrderingDetail.h"

namespace Tarvo::quarn {

void camdCore(int32_t n, int32_t* listStart, int32_t* store, int32_t* listLength, int32_t storeSize,
              int32_t storeUsed, int32_t* superSize, int32_t* listNext, int32_t* listLast, int32_t* listHead,
              int32_t* elementCount, int32_t* degree, int32_t* workFlag, const double* control, double* info,
              const int32_t* constraintSets, int32_t* bucket) {
    // The package's defaults, with the library's control {alpha, aggressive} over them.
    double local[CAMD_CONTROL];
    camd_defaults(local);
    if (control) std::copy(control, control + std::min(kOrderingControlSize, int(CAMD_CONTROL)), local);
    double scratch[CAMD_INFO] = {};
    camd_2(n, listStart, store, listLength, storeSize, storeUsed, superSize, listNext, listLast, listHead,
           elementCount, degree, workFlag, local, info ? info : scratch, constraintSets, bucket);
    if (info) info[0] = 0.0;
}

bool orderCamd(const CSCMatrix* A, const int32_t* columnSubset, uint64_t subsetSize, const int32_t* constraintSets,
               int32_t* perm, MatrixCommon& common) {
    if (!detail::validOrderingKind(A) || !perm) return false;
    bool ok = true;
    const uint64_t n = A->nrow;
    const uint64_t work = multiplySizeChecked(4, n, ok);
    if (!ok) {
        common.status = kStatusTooLarge;
        return false;
    }
    if (const int32_t start = detail::startMinimumDegree(A, common); start <= 0) return start == 0;
    if (!allocateWork(n, work, 0, common)) return false;
    const uint64_t blockSize = 3 * n + 1;
    auto* block = static_cast<int32_t*>(allocateTracked(blockSize, sizeof(int32_t), common));
    if (!block) return false;
    CSCMatrix* C = detail::orderingGraph(A, columnSubset, subsetSize, -2, common);
    if (!C) {
        const int32_t status = common.status;
        freeTracked(blockSize, sizeof(int32_t), block, common);
        common.status = status;
        return false;
    }
    const int32_t order = int32_t(n);
    int32_t* degree = common.iwork;
    int32_t* elementCount = degree + order;
    int32_t* length = elementCount + order;
    int32_t* superSize = length + order;
    int32_t* next = block;
    int32_t* workFlag = next + order;  // n + 1
    int32_t* bucket = workFlag + order + 1;
    const int32_t used = detail::graphLengths(C, length, common);
    double control[kOrderingControlSize];
    bool withControl = false;
    detail::strategyControl(common, control, withControl);
    double info[CAMD_INFO] = {};
    camdCore(order, C->colPtr, C->rowIndex, length, int32_t(C->nzmax), used, superSize, next, perm, common.head,
             elementCount, degree, workFlag, withControl ? control : nullptr, info, constraintSets, bucket);
    detail::recordCoreStatistics(n, info, common);
    freeSparse(&C, common);
    std::fill(common.head, common.head + n + 1, -1);
    freeTracked(blockSize, sizeof(int32_t), block, common);
    return true;
}

}  // namespace Tarvo::quarn
