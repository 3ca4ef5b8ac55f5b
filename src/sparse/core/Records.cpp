#include "sparse/core/Records.h"

#include <omp.h>

#include <algorithm>
#include <cmath>
#include <new>

#include "sparse/core/MatrixOps.h"

namespace Tarvo::quarn {

bool isUpperStype(int32_t stype) { return stype >= 2 && stype <= 9; }

bool isLowerStype(int32_t stype) {
    return (stype >= -9 && stype <= -6) || (stype >= -4 && stype <= -2) || stype == 5;
}

bool isSymmetricStype(int32_t stype) {
    return (stype >= 1 && stype <= 9) || (stype >= -9 && stype <= -6) || (stype >= -4 && stype <= -2);
}

bool isDefiniteStype(int32_t stype) { return stype == 6 || stype == -6; }

int32_t stypeSignClass(int32_t stype) { return stype < 0 ? -2 : stype == 0 ? 0 : 2; }

uint64_t valueEntryBytes(int32_t xtype) {
    switch (xtype) {
        case 1: case 3: return 8;
        case 2: return 16;
        case 4: return 4;
        default: return 0;
    }
}

void freeValueArrays(uint64_t n, int32_t xtype, void** values, double** imagValues,
                     MatrixCommon& common) {
    const uint64_t bytes = valueEntryBytes(xtype);
    if (bytes != 0) *values = freeTracked(n, bytes, *values, common);
    if (xtype == 3) *imagValues = static_cast<double*>(freeTracked(n, sizeof(double), *imagValues, common));
}

void CSCMatrix::wrap(CSCMatrix* header, uint64_t nrow, uint64_t ncol, uint64_t nzmax,
                     int32_t* colPtr, int32_t* rowIndex, double* values, bool sorted, bool packed) {
    if (!header) return;
    header->nrow = nrow;
    header->ncol = ncol;
    header->nzmax = nzmax;
    header->colPtr = colPtr;
    header->rowIndex = rowIndex;
    header->values = values;
    header->colCount = nullptr;
    header->imagValues = nullptr;
    header->sorted = sorted;
    header->packed = packed;
    header->stype = 0;
    header->xtype = 1;
}

bool CSCMatrix::gatherValues(const CSCMatrix* source, const int32_t* map, CSCMatrix* target) {
    const double* from = source->realValues();
    double* to = target->realValues();
    const int64_t count = int64_t(target->nzmax);
#pragma omp parallel for schedule(static) if (count > 4096)
    for (int64_t k = 0; k < count; ++k) to[k] = from[map[k]];
    return true;
}

bool CSCMatrix::keepUpperSymmetric(int32_t mode, MatrixCommon& common) {
    if (!keepUpperInPlace(this, mode, common)) return false;
    stype = xtype <= 1 ? 2 : 4;
    return true;
}

DenseMatrix CSCMatrix::makeDenseHeader(const CSCMatrix* matrix, uint64_t ncol) {
    DenseMatrix d(matrix->nrow, ncol);
    d.xtype = matrix->xtype;
    return d;
}

double CSCMatrix::diagonalEntry(const CSCMatrix* A, uint64_t j) {
    if (!A || j >= A->ncol || !A->values) return 0.0;
    const int32_t begin = A->colPtr[j];
    const int32_t end = A->columnEnd(j);
    if (end <= begin) return 0.0;
    const double* x = A->realValues();
    if (isUpperStype(A->stype)) return uint64_t(A->rowIndex[end - 1]) == j ? x[end - 1] : 0.0;
    if (isLowerStype(A->stype)) return uint64_t(A->rowIndex[begin]) == j ? x[begin] : 0.0;
    for (int32_t p = begin; p < end; ++p)
        if (uint64_t(A->rowIndex[p]) == j) return x[p];
    return 0.0;
}

std::pair<double, double> CSCMatrix::diagonalAbsRange(const CSCMatrix* A) {
    const uint64_t m = std::min(A->nrow, A->ncol);
    if (m == 0) return {0.0, 0.0};
    double smallest = std::fabs(diagonalEntry(A, 0));
    double largest = smallest;
    for (uint64_t i = 1; i < m; ++i) {
        const double e = std::fabs(diagonalEntry(A, i));
        if (e < smallest)
            smallest = e;
        else if (e > largest)
            largest = e;
    }
    return {smallest, largest};
}

DenseMatrix::DenseMatrix(uint64_t rows, uint64_t cols)
    : nrow(rows), ncol(cols), nzmax(rows * cols), leadingDim(rows) {}

Factor::Factor(uint64_t order, MatrixCommon& common) : n(order), minor(order) {
    perm = static_cast<int32_t*>(allocateTracked(order, sizeof(int32_t), common));
    colCounts = static_cast<int32_t*>(allocateTracked(order, sizeof(int32_t), common));
}

Factor* allocateFactor(uint64_t n, MatrixCommon& common) {
    common.status = kStatusOk;
    bool ok = true;
    addSizeChecked(n, 2, ok);
    if (!ok || n > kMaxEntries) return nullptr;
    void* memory = allocateTracked(1, sizeof(Factor), common);
    if (!memory) return nullptr;
    Factor* L = new (memory) Factor(n, common);
    if (common.status < 0) {
        const int32_t failure = common.status;
        freeFactor(&L, common);
        common.status = failure;
        return nullptr;
    }
    for (uint64_t k = 0; k < n; ++k) {
        L->perm[k] = int32_t(k);
        L->colCounts[k] = 1;
    }
    return L;
}

bool freeFactor(Factor** address, MatrixCommon& common) {
    if (!address || !*address) return true;
    Factor* L = *address;
    const uint64_t n = L->n;
    L->perm = static_cast<int32_t*>(freeTracked(n, sizeof(int32_t), L->perm, common));
    L->invPerm = static_cast<int32_t*>(freeTracked(n, sizeof(int32_t), L->invPerm, common));
    L->colCounts = static_cast<int32_t*>(freeTracked(n, sizeof(int32_t), L->colCounts, common));
    L->colPtr = static_cast<int32_t*>(freeTracked(n + 1, sizeof(int32_t), L->colPtr, common));
    L->rowIndex = static_cast<int32_t*>(freeTracked(L->nzmax, sizeof(int32_t), L->rowIndex, common));
    L->colNz = static_cast<int32_t*>(freeTracked(n, sizeof(int32_t), L->colNz, common));
    L->next = static_cast<int32_t*>(freeTracked(n + 2, sizeof(int32_t), L->next, common));
    L->prev = static_cast<int32_t*>(freeTracked(n + 2, sizeof(int32_t), L->prev, common));
    const uint64_t ns = L->nsuper + 1;
    L->superValPtr = static_cast<int32_t*>(freeTracked(ns, sizeof(int32_t), L->superValPtr, common));
    L->superRowPtr = static_cast<int32_t*>(freeTracked(ns, sizeof(int32_t), L->superRowPtr, common));
    L->superCol = static_cast<int32_t*>(freeTracked(ns, sizeof(int32_t), L->superCol, common));
    L->superRowIndex = static_cast<int32_t*>(
        freeTracked(std::max<uint64_t>(L->ssize, 1), sizeof(int32_t), L->superRowIndex, common));
    freeValueArrays(L->isSuper ? L->xsize : L->nzmax, L->xtype, &L->values, &L->imagValues, common);
    freeSparse(&L->storedMatrix, common);
    L->~Factor();
    freeTracked(1, sizeof(Factor), L, common);
    *address = nullptr;
    return true;
}

bool freeSparse(CSCMatrix** address, MatrixCommon& common) {
    if (!address || !*address) return true;
    CSCMatrix* A = *address;
    A->colPtr = static_cast<int32_t*>(freeTracked(A->ncol + 1, sizeof(int32_t), A->colPtr, common));
    A->rowIndex = static_cast<int32_t*>(freeTracked(A->nzmax, sizeof(int32_t), A->rowIndex, common));
    A->colCount = static_cast<int32_t*>(freeTracked(A->ncol, sizeof(int32_t), A->colCount, common));
    freeValueArrays(A->nzmax, A->xtype, &A->values, &A->imagValues, common);
    A->~CSCMatrix();
    freeTracked(1, sizeof(CSCMatrix), A, common);
    *address = nullptr;
    return true;
}

}  // namespace Tarvo::quarn
