#include "sparse/core/MatrixOps.h"

#include <omp.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <vector>

#include "sparse/core/SparseDetail.h"
#include "sparse/core/Transpose.h"

namespace Tarvo::quarn {

using detail::hasValidValues;
using detail::nanMax;

namespace {

// The copy rule of copyWithStype and copyBand: an int32 matrix always, otherwise pattern or
// real when values are requested and any of the first four kinds when not.
bool copyableKind(const CSCMatrix* A, int32_t mode) {
    const bool valuesRequested = mode > 0 && A->xtype != 0;
    const bool kindOk = A->xtype == 4 || (valuesRequested ? A->xtype <= 1 : A->xtype >= 0 && A->xtype <= 3);
    return kindOk && hasValidValues(A);
}

// The band of copyBand and bandInPlace, adjusted to A's stored triangle.
struct Band {
    int64_t k1, k2, jlo, jhi;
    bool keeps(int64_t i, int64_t j, int32_t mode) const {
        return i >= j - k2 && i <= j - k1 && (mode >= 0 || i != j);
    }
};

Band adjustBand(const CSCMatrix* A, int64_t k1, int64_t k2) {
    const int64_t nrow = int64_t(A->nrow), ncol = int64_t(A->ncol);
    if (isLowerStype(A->stype) && k2 >= 0) k2 = 0;
    k2 = std::clamp(k2, -nrow, ncol);
    if (isUpperStype(A->stype) && k1 < 1) k1 = 0;
    k1 = std::clamp(k1, -nrow, ncol);
    Band b{k1, k2, std::max<int64_t>(k1, 0), std::min(nrow + k2, ncol)};
    if (k1 > k2) b.jlo = b.jhi = ncol;
    return b;
}

// |entry p| of a matrix of the first four kinds: 1 for a pattern.
double entryMagnitude(const CSCMatrix* A, int64_t p) {
    switch (A->xtype) {
        case 0: return 1.0;
        case 1: return std::fabs(A->realValues()[p]);
        case 2: return std::hypot(A->realValues()[2 * p], A->realValues()[2 * p + 1]);
        default: return std::hypot(A->realValues()[p], A->imagValues[p]);
    }
}

// Largest column sum of a real unsymmetric matrix. Each column is summed in two partial
// sums (even and odd positions of every full run of eight entries, the rest into the first);
// the columns are split among threads in contiguous blocks, one running maximum per thread,
// reduced in thread order.
double realColumnSumNorm(const CSCMatrix* A, int32_t threadCount) {
    const int64_t ncol = int64_t(A->ncol);
    const double* x = A->realValues();
    const int threads = std::max(1, int(threadCount));
    std::vector<double> best(size_t(threads), 0.0);
    const bool parallel = ncol > 1000 || A->nzmax > 10000;
#pragma omp parallel num_threads(threads) if (parallel)
    {
        const int64_t t = omp_get_thread_num(), team = omp_get_num_threads();
        const int64_t chunk = (ncol + team - 1) / team;
        const int64_t first = std::min(ncol, t * chunk), last = std::min(ncol, first + chunk);
        double m = 0.0;
        for (int64_t j = first; j < last; ++j) {
            const int64_t begin = A->colPtr[j], end = A->columnEnd(uint64_t(j));
            double s1 = 0.0, s2 = 0.0;
            int64_t p = begin;
            for (; p + 8 <= end; p += 8) {
                s1 += std::fabs(x[p]);
                s2 += std::fabs(x[p + 1]);
                s1 += std::fabs(x[p + 2]);
                s2 += std::fabs(x[p + 3]);
                s1 += std::fabs(x[p + 4]);
                s2 += std::fabs(x[p + 5]);
                s1 += std::fabs(x[p + 6]);
                s2 += std::fabs(x[p + 7]);
            }
            for (; p < end; ++p) s1 += std::fabs(x[p]);
            m = nanMax(m, s1 + s2);
        }
        best[size_t(t)] = m;
    }
    double result = 0.0;
    for (double m : best) result = nanMax(result, m);
    return result;
}

}  // namespace

CSCMatrix* allocateSparse(uint64_t nrow, uint64_t ncol, uint64_t nzmax, bool sorted, bool packed,
                          int32_t stype, int32_t xtype, MatrixCommon& common) {
    if (stype != 0 && nrow != ncol) return nullptr;
    if (xtype < 0 || xtype > 4) return nullptr;
    bool ok = true;
    addSizeChecked(ncol, 2, ok);
    if (!ok || nrow > kMaxEntries || ncol > kMaxEntries || nzmax > kMaxEntries) return nullptr;
    common.status = kStatusOk;
    void* memory = allocateTracked(1, sizeof(CSCMatrix), common);
    if (!memory) return nullptr;
    CSCMatrix* A = new (memory) CSCMatrix();
    A->nrow = nrow;
    A->ncol = ncol;
    A->nzmax = 0;
    A->packed = packed;
    A->stype = stype;
    A->xtype = xtype;
    A->sorted = nrow <= 1 ? true : sorted;
    A->colPtr = static_cast<int32_t*>(allocateTracked(ncol + 1, sizeof(int32_t), common));
    if (!packed) A->colCount = static_cast<int32_t*>(allocateTracked(ncol, sizeof(int32_t), common));
    if (common.status >= 0)
        reallocateMultiple(std::max<uint64_t>(nzmax, 1), 1, xtype, &A->rowIndex, nullptr, &A->values,
                           &A->imagValues, A->nzmax, common);
    if (common.status < 0) {
        const int32_t failure = common.status;
        freeSparse(&A, common);
        common.status = failure;
        return nullptr;
    }
    std::fill(A->colPtr, A->colPtr + ncol + 1, 0);
    if (!packed) std::fill(A->colCount, A->colCount + ncol, 0);
    return A;
}

CSCMatrix* copySparse(const CSCMatrix* A, MatrixCommon& common) {
    if (!A || A->xtype < 0 || A->xtype > 3 || !hasValidValues(A)) return nullptr;
    if (A->stype != 0 && A->nrow != A->ncol) return nullptr;
    common.status = kStatusOk;
    CSCMatrix* C = allocateSparse(A->nrow, A->ncol, A->nzmax, A->sorted, A->packed, A->stype,
                                  A->xtype, common);
    if (!C) return nullptr;
    std::copy(A->colPtr, A->colPtr + A->ncol + 1, C->colPtr);
    const uint64_t bytes = valueEntryBytes(A->xtype);
    auto copyRange = [&](int64_t from, int64_t count) {
        if (count <= 0) return;
        std::copy(A->rowIndex + from, A->rowIndex + from + count, C->rowIndex + from);
        if (bytes == 0) return;
        std::memcpy(static_cast<char*>(C->values) + from * bytes,
                    static_cast<const char*>(A->values) + from * bytes, size_t(count) * bytes);
        if (A->xtype == 3) std::copy(A->imagValues + from, A->imagValues + from + count, C->imagValues + from);
    };
    if (A->packed) {
        copyRange(0, A->colPtr[A->ncol]);
    } else {
        std::copy(A->colCount, A->colCount + A->ncol, C->colCount);
        for (uint64_t j = 0; j < A->ncol; ++j) copyRange(A->colPtr[j], A->colCount[j]);
    }
    return C;
}

bool reallocateSparse(uint64_t newCapacity, CSCMatrix* A, MatrixCommon& common) {
    if (!A || A->xtype < 0 || A->xtype > 3 || !hasValidValues(A)) return false;
    common.status = kStatusOk;
    reallocateMultiple(std::max<uint64_t>(newCapacity, 1), 1, A->xtype, &A->rowIndex, nullptr,
                       &A->values, &A->imagValues, A->nzmax, common);
    return common.status == kStatusOk;
}

int64_t countEntries(const CSCMatrix* A) {
    if (!A || A->xtype < 0 || A->xtype > 4 || !hasValidValues(A)) return -1;
    if (A->packed) return A->colPtr[A->ncol];
    int64_t total = 0;
    for (uint64_t j = 0; j < A->ncol; ++j) total += std::max(0, A->colCount[j]);
    return total;
}

CSCMatrix* copyWithStype(const CSCMatrix* A, int32_t stype, int32_t mode, MatrixCommon& common) {
    if (!A || !copyableKind(A, mode)) return nullptr;
    if ((stype != 0 || A->stype != 0) && A->nrow != A->ncol) return nullptr;
    common.status = kStatusOk;
    if (!allocateWork(0, std::max(A->nrow, A->ncol), 0, common)) return nullptr;
    const int32_t a = stypeSignClass(A->stype), r = stypeSignClass(stype);
    const int64_t nrow = int64_t(A->nrow), ncol = int64_t(A->ncol);
    CSCMatrix* C = nullptr;
    if (a == r) {
        C = copyBand(A, -nrow, ncol, mode, common);
    } else if (a == 0) {
        C = isUpperStype(stype) ? copyBand(A, 0, ncol, mode, common) : copyBand(A, -nrow, 0, mode, common);
    } else if (a == -r) {
        C = transposeSparse(A, mode == 1 && A->xtype != 0 ? 1 : 0, common);
        if (C && mode < 0) bandInPlace(-nrow, ncol, -1, C, common);
    } else {
        C = copySymmetricToFull(A, mode, common);
    }
    if (!C || common.status < 0) {
        const int32_t failure = common.status;
        freeSparse(&C, common);
        common.status = failure;
        return nullptr;
    }
    C->stype = stype;
    return C;
}

CSCMatrix* copySymmetricToFull(const CSCMatrix* A, int32_t mode, MatrixCommon& common) {
    if (!A || A->stype == 0 || A->nrow != A->ncol || !copyableKind(A, mode)) return nullptr;
    const bool valuesRequested = mode > 0 && A->xtype != 0;
    const bool upper = A->stype > 0;
    const int64_t n = int64_t(A->ncol);
    common.status = kStatusOk;
    if (!allocateWork(0, uint64_t(n), 0, common)) return nullptr;
    int32_t* W = common.iwork;
    std::fill(W, W + n, 0);
    auto inTriangle = [upper](int64_t i, int64_t j) { return upper ? i < j : i > j; };
    for (int64_t j = 0; j < n; ++j)
        for (int64_t p = A->colPtr[j]; p < A->columnEnd(uint64_t(j)); ++p) {
            const int64_t i = A->rowIndex[p];
            if (i == j) {
                if (mode >= 0) ++W[j];
            } else if (inTriangle(i, j)) {
                ++W[j];
                ++W[i];
            }
        }
    uint64_t nz = 0;
    for (int64_t j = 0; j < n; ++j) nz += uint64_t(W[j]);
    const uint64_t capacity = mode == -2 ? nz + uint64_t(n) + nz / 2 : nz;
    const int32_t kind = valuesRequested ? A->xtype : 0;
    CSCMatrix* C = allocateSparse(A->nrow, A->ncol, capacity, A->sorted, true, 0, kind, common);
    if (!C) return nullptr;
    int64_t running = 0;
    for (int64_t j = 0; j < n; ++j) {
        C->colPtr[j] = int32_t(running);
        running += W[j];
        W[j] = C->colPtr[j];
    }
    C->colPtr[n] = int32_t(running);
    auto place = [&](int64_t column, int64_t row, int64_t from) {
        const int32_t q = W[column]++;
        C->rowIndex[q] = int32_t(row);
        if (kind == 1) C->realValues()[q] = A->realValues()[from];
        if (kind == 4) C->intValues()[q] = A->intValues()[from];
    };
    for (int64_t j = 0; j < n; ++j)
        for (int64_t p = A->colPtr[j]; p < A->columnEnd(uint64_t(j)); ++p) {
            const int64_t i = A->rowIndex[p];
            if (i == j) {
                if (mode >= 0) place(j, j, p);
            } else if (inTriangle(i, j)) {
                place(j, i, p);
                place(i, j, p);
            }
        }
    return C;
}

CSCMatrix* copyBand(const CSCMatrix* A, int64_t k1, int64_t k2, int32_t mode, MatrixCommon& common) {
    if (!A || !copyableKind(A, mode)) return nullptr;
    const bool valuesRequested = mode > 0 && A->xtype != 0;
    common.status = kStatusOk;
    const Band band = adjustBand(A, k1, k2);
    const int64_t ncol = int64_t(A->ncol);
    // Entries of column j that stay; a sorted column ends its scan above j - k1.
    auto forKept = [&](int64_t j, auto&& visit) {
        for (int64_t p = A->colPtr[j]; p < A->columnEnd(uint64_t(j)); ++p) {
            const int64_t i = A->rowIndex[p];
            if (A->sorted && i > j - band.k1) break;
            if (band.keeps(i, j, mode)) visit(i, p);
        }
    };
    uint64_t count = 0;
    for (int64_t j = band.jlo; j < band.jhi; ++j) forKept(j, [&](int64_t, int64_t) { ++count; });
    const int32_t kind = mode == 2 ? 4 : valuesRequested ? A->xtype : 0;
    CSCMatrix* C = allocateSparse(A->nrow, A->ncol, count, A->sorted, true, A->stype, kind, common);
    if (!C) return nullptr;
    const bool copyValues = valuesRequested && mode != 2;
    int32_t placed = 0;
    for (int64_t j = 0; j < std::min(band.jlo, ncol); ++j) C->colPtr[j] = 0;
    for (int64_t j = band.jlo; j < band.jhi; ++j) {
        C->colPtr[j] = placed;
        forKept(j, [&](int64_t i, int64_t p) {
            C->rowIndex[placed] = int32_t(i);
            if (copyValues && kind == 1) C->realValues()[placed] = A->realValues()[p];
            if (copyValues && kind == 4) C->intValues()[placed] = A->intValues()[p];
            ++placed;
        });
    }
    for (int64_t j = std::max<int64_t>(band.jhi, 0); j <= ncol; ++j) C->colPtr[j] = placed;
    return C;
}

bool bandInPlace(int64_t k1, int64_t k2, int32_t mode, CSCMatrix* A, MatrixCommon& common) {
    if (!A || !A->packed || A->xtype == 4 || !copyableKind(A, mode)) return false;
    const bool valuesRequested = mode > 0 && A->xtype != 0;
    common.status = kStatusOk;
    const Band band = adjustBand(A, k1, k2);
    const int64_t ncol = int64_t(A->ncol);
    int32_t placed = 0;
    for (int64_t j = 0; j < std::min(band.jlo, ncol); ++j) A->colPtr[j] = 0;
    for (int64_t j = band.jlo; j < band.jhi; ++j) {
        const int64_t begin = A->colPtr[j], end = A->colPtr[j + 1];
        A->colPtr[j] = placed;
        for (int64_t p = begin; p < end; ++p) {
            const int64_t i = A->rowIndex[p];
            if (A->sorted && i > j - band.k1) break;
            if (!band.keeps(i, j, mode)) continue;
            A->rowIndex[placed] = int32_t(i);
            if (valuesRequested) A->realValues()[placed] = A->realValues()[p];
            ++placed;
        }
    }
    for (int64_t j = std::max<int64_t>(band.jhi, 0); j <= ncol; ++j) A->colPtr[j] = placed;
    // Values that were not moved no longer match the entries: the result is a pattern.
    if (!valuesRequested && A->xtype != 0) {
        freeValueArrays(A->nzmax, A->xtype, &A->values, &A->imagValues, common);
        A->xtype = 0;
    }
    reallocateSparse(uint64_t(placed), A, common);
    return true;
}

bool keepUpperInPlace(CSCMatrix* A, int32_t mode, MatrixCommon& common) {
    if (!A) return false;
    return bandInPlace(0, int64_t(A->ncol), mode, A, common);
}

double normSparse(const CSCMatrix* A, int32_t kind, MatrixCommon& common) {
    if (!A || A->xtype < 0 || A->xtype > 3 || !hasValidValues(A)) return -1;
    common.status = kStatusOk;
    if (kind != 0 && kind != 1) return -1;
    if (A->stype != 0 && A->nrow != A->ncol) return -1;
    const int64_t ncol = int64_t(A->ncol);
    const bool useWork = A->stype != 0 || kind == 0;
    if (!useWork && A->xtype == 1) return realColumnSumNorm(A, common.threadCount);
    if (!useWork) {
        double best = 0.0;
        for (int64_t j = 0; j < ncol; ++j) {
            double s = 0.0;
            for (int64_t p = A->colPtr[j]; p < A->columnEnd(uint64_t(j)); ++p) s += entryMagnitude(A, p);
            best = nanMax(best, s);
        }
        return best;
    }
    if (!allocateWork(0, 0, A->nrow, common)) return -1;
    double* W = common.xwork;
    const bool upper = isUpperStype(A->stype);
    const bool lower = !upper && isLowerStype(A->stype);
    for (int64_t j = 0; j < ncol; ++j)
        for (int64_t p = A->colPtr[j]; p < A->columnEnd(uint64_t(j)); ++p) {
            const int64_t i = A->rowIndex[p];
            const double a = entryMagnitude(A, p);
            if (upper || lower) {
                if (i == j) {
                    W[i] += a;
                } else if (upper ? i < j : i > j) {
                    W[i] += a;
                    W[j] += a;
                }
            } else if (A->stype == 1) {
                W[j] += a;
            } else {
                W[i] += a;
            }
        }
    double best = 0.0;
    for (uint64_t i = 0; i < A->nrow; ++i) {
        best = nanMax(best, W[i]);
        W[i] = 0.0;
    }
    return best;
}

double normDense(const DenseMatrix* X, int32_t kind, bool propagateNaN, MatrixCommon& common) {
    if (!X || X->xtype < 1 || X->xtype > 3 || !X->values || (X->xtype == 3 && !X->imagValues)) return -1;
    common.status = kStatusOk;
    if (kind < 0 || kind > 2 || (kind == 2 && X->ncol > 1)) return -1;
    const uint64_t nrow = X->nrow, ncol = X->ncol, ld = X->leadingDim;
    const double* x = X->realValues();
    auto magnitude = [&](uint64_t i, uint64_t j) {
        const uint64_t q = i + j * ld;
        switch (X->xtype) {
            case 1: return std::fabs(x[q]);
            case 2: return std::hypot(x[2 * q], x[2 * q + 1]);
            default: return std::hypot(x[q], X->imagValues[q]);
        }
    };
    if (ncol == 0 || nrow == 0) return 0.0;
    double best = 0.0;
    if (kind == 0 && ncol > 4 && allocateWork(0, 0, nrow, common)) {
        double* W = common.xwork;
        for (uint64_t j = 0; j < ncol; ++j)
            for (uint64_t i = 0; i < nrow; ++i) W[i] += magnitude(i, j);
        for (uint64_t i = 0; i < nrow; ++i) {
            best = nanMax(best, W[i]);
            W[i] = 0.0;
        }
        return best;
    }
    if (kind == 0) {
        if (ncol == 1) {
            const bool skipNaN = X->xtype == 1 && !propagateNaN;
            for (uint64_t i = 0; i < nrow; ++i) {
                const double a = magnitude(i, 0);
                if (!skipNaN)
                    best = nanMax(best, a);
                else if (a > best)
                    best = a;
            }
            return best;
        }
        for (uint64_t i = 0; i < nrow; ++i) {
            double s = 0.0;
            for (uint64_t j = 0; j < ncol; ++j) s += magnitude(i, j);
            best = nanMax(best, s);
        }
        return best;
    }
    if (kind == 1) {
        for (uint64_t j = 0; j < ncol; ++j) {
            double s = 0.0;
            for (uint64_t i = 0; i < nrow; ++i) s += magnitude(i, j);
            best = nanMax(best, s);
        }
        return best;
    }
    double squares = 0.0;
    for (uint64_t i = 0; i < nrow; ++i) {
        if (X->xtype == 1) {
            squares += x[i] * x[i];
        } else if (X->xtype == 2) {
            squares += x[2 * i] * x[2 * i] + x[2 * i + 1] * x[2 * i + 1];
        } else {
            squares += x[i] * x[i] + X->imagValues[i] * X->imagValues[i];
        }
    }
    return std::sqrt(squares);
}

}  // namespace Tarvo::quarn
