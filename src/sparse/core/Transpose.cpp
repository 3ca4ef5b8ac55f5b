#include "sparse/core/Transpose.h"

#include <algorithm>

#include "sparse/core/MatrixOps.h"
#include "sparse/core/SparseDetail.h"

namespace Tarvo::quarn {

using detail::hasValidValues;

namespace {

// The value layouts of the transpose kernels: each copies entry `from` of A to entry `to` of
// F, negating the imaginary part when asked to conjugate.
struct PatternValues {
    static void copy(const CSCMatrix*, int64_t, CSCMatrix*, int64_t, bool) {}
};
struct RealValues {
    static void copy(const CSCMatrix* A, int64_t from, CSCMatrix* F, int64_t to, bool) {
        F->realValues()[to] = A->realValues()[from];
    }
};
struct ComplexValues {
    static void copy(const CSCMatrix* A, int64_t from, CSCMatrix* F, int64_t to, bool conjugate) {
        F->realValues()[2 * to] = A->realValues()[2 * from];
        F->realValues()[2 * to + 1] = conjugate ? -A->realValues()[2 * from + 1] : A->realValues()[2 * from + 1];
    }
};
struct ZomplexValues {
    static void copy(const CSCMatrix* A, int64_t from, CSCMatrix* F, int64_t to, bool conjugate) {
        F->realValues()[to] = A->realValues()[from];
        F->imagValues[to] = conjugate ? -A->imagValues[from] : A->imagValues[from];
    }
};
struct IntegerValues {
    static void copy(const CSCMatrix* A, int64_t from, CSCMatrix* F, int64_t to, bool) {
        F->intValues()[to] = A->intValues()[from];
    }
};

// The symmetric kernels (transposeSymmetricPattern, ...Real, ...Complex, ...ComplexConj,
// ...Zomplex, ...ZomplexConj, ...Integer): W holds the next free position of each column of
// F, Pinv the inverse permutation (when perm is given). Without perm every entry moves
// (conjugated by the conjugate kernels); with perm an entry that crosses the diagonal of
// P A P' moves and is conjugated, the others keep their value.
template <class Values, bool Conjugate>
void transposeSymmetricKernel(const CSCMatrix* A, const int32_t* perm, const int32_t* Pinv,
                              int32_t* W, CSCMatrix* F) {
    const int64_t n = int64_t(A->nrow);
    const bool upper = isUpperStype(A->stype);
    if (!perm) {
        for (int64_t j = 0; j < n; ++j)
            for (int64_t p = A->colPtr[j]; p < A->columnEnd(uint64_t(j)); ++p) {
                const int64_t i = A->rowIndex[p];
                if (upper ? i > j : i < j) continue;
                const int32_t q = W[i]++;
                F->rowIndex[q] = int32_t(j);
                Values::copy(A, p, F, q, Conjugate);
            }
        return;
    }
    for (int64_t j = 0; j < n; ++j) {
        const int64_t jold = perm[j];
        for (int64_t p = A->colPtr[jold]; p < A->columnEnd(uint64_t(jold)); ++p) {
            const int64_t iold = A->rowIndex[p];
            if (upper ? iold > jold : iold < jold) continue;
            const int64_t i = Pinv[iold];
            if (upper ? i < j : i > j) {
                const int32_t q = W[i]++;
                F->rowIndex[q] = int32_t(j);
                Values::copy(A, p, F, q, Conjugate);
            } else {
                const int32_t q = W[j]++;
                F->rowIndex[q] = int32_t(i);
                Values::copy(A, p, F, q, false);
            }
        }
    }
}

// The unsymmetric kernels (transposeUnsymmetricReal, ...Complex, ...ComplexConj, ...Zomplex,
// ...ZomplexConj, and the pattern placement): entries of the columns in fset order go to the
// rows' next free positions W; the conjugate kernels negate every imaginary part.
template <class Values, bool Conjugate>
void transposeUnsymmetricKernel(const CSCMatrix* A, const int32_t* fset, int64_t nf, int32_t* W,
                                CSCMatrix* F) {
    for (int64_t k = 0; k < nf; ++k) {
        const int64_t j = fset ? fset[k] : k;
        for (int64_t p = A->colPtr[j]; p < A->columnEnd(uint64_t(j)); ++p) {
            const int32_t q = W[A->rowIndex[p]]++;
            F->rowIndex[q] = int32_t(j);
            Values::copy(A, p, F, q, Conjugate);
        }
    }
}

bool kindsFit(const CSCMatrix* A, const CSCMatrix* F, int32_t values, int32_t maxKind) {
    if (A->xtype < 0 || A->xtype > maxKind || F->xtype < 0 || F->xtype > maxKind) return false;
    if (!hasValidValues(A) || !hasValidValues(F)) return false;
    return values == 0 || F->xtype == 0 || F->xtype == A->xtype;
}

// Each index of list (count entries) lies in [0, range) and appears once; W (range entries)
// is scratch.
bool isInjective(const int32_t* list, int64_t count, int64_t range, int32_t* W) {
    std::fill(W, W + range, 1);
    for (int64_t k = 0; k < count; ++k) {
        const int64_t i = list[k];
        if (i < 0 || i >= range || W[i] == 0) return false;
        W[i] = 0;
    }
    return true;
}

}  // namespace

int32_t transposeStype(int32_t stype) {
    if ((stype >= 2 && stype <= 4) || (stype >= 6 && stype <= 9)) return -stype;
    if ((stype <= -2 && stype >= -4) || (stype <= -6 && stype >= -9)) return -stype;
    switch (stype) {
        case 0: case 1: case 5: case 10: case 11: return stype;
        case 12: return 0;
        default: return 999;
    }
}

int32_t identityPermutation(int32_t* array, int32_t n) {
    if (n <= 0 || !array) return 0;
    for (int32_t k = 0; k < n; ++k) array[k] = k;
    return n;
}

bool transposeSymmetric(const CSCMatrix* A, int32_t values, const int32_t* perm, CSCMatrix* F,
                        MatrixCommon& common) {
    if (!A || !F || !kindsFit(A, F, values, 4)) return false;
    if (A->stype == 0 || A->nrow != A->ncol || F->ncol != A->nrow || F->nrow != A->ncol) return false;
    common.status = kStatusOk;
    const int64_t n = int64_t(A->nrow);
    bool ok = true;
    const uint64_t work = addSizeChecked(uint64_t(n), perm ? uint64_t(n) : 0, ok);
    if (!ok || !allocateWork(0, work, 0, common)) return false;
    int32_t* W = common.iwork;
    int32_t* Pinv = common.iwork + n;
    if (perm) {
        std::fill(Pinv, Pinv + n, -1);
        for (int64_t k = 0; k < n; ++k) {
            const int64_t i = perm[k];
            if (i < 0 || i >= n || Pinv[i] >= 0) return false;
            Pinv[i] = int32_t(k);
        }
    }
    const bool upper = isUpperStype(A->stype);
    std::fill(W, W + n, 0);
    for (int64_t j = 0; j < n; ++j) {
        const int64_t jold = perm ? perm[j] : j;
        for (int64_t p = A->colPtr[jold]; p < A->columnEnd(uint64_t(jold)); ++p) {
            const int64_t iold = A->rowIndex[p];
            if (iold < 0 || iold >= n) return false;
            if (upper ? iold > jold : iold < jold) continue;
            if (!perm) {
                ++W[iold];
            } else {
                const int64_t i = Pinv[iold];
                ++W[upper ? std::min(i, j) : std::max(i, j)];
            }
        }
    }
    int64_t total = 0;
    for (int64_t i = 0; i < n; ++i) {
        F->colPtr[i] = int32_t(std::min<int64_t>(total, kMaxEntries));
        total += W[i];
    }
    if (total > int64_t(F->nzmax)) return false;
    F->colPtr[n] = int32_t(total);
    for (int64_t i = 0; i < n; ++i) W[i] = F->colPtr[i];
    if (values == 0 || F->xtype == 0) {
        transposeSymmetricKernel<PatternValues, false>(A, perm, Pinv, W, F);
    } else {
        const bool conjugate = values != 1;
        switch (F->xtype) {
            case 1: transposeSymmetricKernel<RealValues, false>(A, perm, Pinv, W, F); break;
            case 2:
                if (conjugate)
                    transposeSymmetricKernel<ComplexValues, true>(A, perm, Pinv, W, F);
                else
                    transposeSymmetricKernel<ComplexValues, false>(A, perm, Pinv, W, F);
                break;
            case 3:
                if (conjugate)
                    transposeSymmetricKernel<ZomplexValues, true>(A, perm, Pinv, W, F);
                else
                    transposeSymmetricKernel<ZomplexValues, false>(A, perm, Pinv, W, F);
                break;
            default: transposeSymmetricKernel<IntegerValues, false>(A, perm, Pinv, W, F); break;
        }
    }
    F->packed = true;
    F->sorted = perm == nullptr;
    F->stype = transposeStype(A->stype);
    return true;
}

bool transposeUnsymmetric(const CSCMatrix* A, int32_t values, const int32_t* perm,
                          const int32_t* fset, uint64_t nf, CSCMatrix* F, MatrixCommon& common) {
    if (!A || !F || !kindsFit(A, F, values, 3)) return false;
    if (F->ncol != A->nrow || F->nrow != A->ncol) return false;
    if (!F->packed && !F->colCount) return false;
    common.status = kStatusOk;
    const int64_t nrow = int64_t(A->nrow), ncol = int64_t(A->ncol);
    const int64_t count = fset ? int64_t(std::min<uint64_t>(nf, kMaxEntries)) : ncol;
    bool ok = true;
    const uint64_t work = addSizeChecked(uint64_t(nrow), fset ? uint64_t(ncol) : 0, ok);
    if (!ok || !allocateWork(0, work, 0, common)) return false;
    int32_t* W = common.iwork;
    if (perm && !isInjective(perm, nrow, nrow, W)) return false;
    if (fset && !isInjective(fset, count, ncol, common.iwork + nrow)) return false;
    auto countRows = [&](bool subsetOnly) {
        std::fill(W, W + nrow, 0);
        const int64_t columns = subsetOnly ? count : ncol;
        for (int64_t k = 0; k < columns; ++k) {
            const int64_t j = subsetOnly && fset ? fset[k] : k;
            for (int64_t p = A->colPtr[j]; p < A->columnEnd(uint64_t(j)); ++p) {
                const int64_t i = A->rowIndex[p];
                if (i < 0 || i >= nrow) return false;
                ++W[i];
            }
        }
        return true;
    };
    if (!countRows(true)) return false;
    bool sorted = true;
    for (int64_t k = 1; fset && k < count; ++k)
        if (fset[k] <= fset[k - 1]) sorted = false;
    if (!F->packed) {
        for (int64_t i = 0; i < nrow; ++i) F->colCount[i] = W[perm ? perm[i] : i];
        countRows(false);
    }
    int64_t total = 0;
    for (int64_t i = 0; i < nrow; ++i) {
        const int64_t r = perm ? perm[i] : i;
        F->colPtr[i] = int32_t(std::min<int64_t>(total, kMaxEntries));
        total += W[r];
        W[r] = F->colPtr[i];
    }
    if (total > int64_t(F->nzmax)) return false;
    F->colPtr[nrow] = int32_t(total);
    const bool conjugate = values != 1;
    if (values == 0 || F->xtype == 0) {
        transposeUnsymmetricKernel<PatternValues, false>(A, fset, count, W, F);
    } else if (F->xtype == 1) {
        transposeUnsymmetricKernel<RealValues, false>(A, fset, count, W, F);
    } else if (F->xtype == 2) {
        if (conjugate)
            transposeUnsymmetricKernel<ComplexValues, true>(A, fset, count, W, F);
        else
            transposeUnsymmetricKernel<ComplexValues, false>(A, fset, count, W, F);
    } else {
        if (conjugate)
            transposeUnsymmetricKernel<ZomplexValues, true>(A, fset, count, W, F);
        else
            transposeUnsymmetricKernel<ZomplexValues, false>(A, fset, count, W, F);
    }
    F->sorted = sorted;
    return true;
}

CSCMatrix* transposePermuted(const CSCMatrix* A, int32_t values, const int32_t* perm,
                             const int32_t* fset, uint64_t fsize, MatrixCommon& common) {
    if (!A || A->xtype < 0 || A->xtype > 4 || !hasValidValues(A)) return nullptr;
    common.status = kStatusOk;
    bool ok = true;
    uint64_t work = A->nrow;
    if (A->stype != 0 && perm) work = multiplySizeChecked(2, A->nrow, ok);
    if (A->stype == 0 && fset) work = std::max(A->nrow, A->ncol);
    if (!ok || !allocateWork(0, work, 0, common)) return nullptr;
    int64_t count = 0;
    if (A->stype == 0 && fset) {
        for (uint64_t k = 0; k < fsize; ++k) {
            const int64_t j = fset[k];
            if (j < 0 || uint64_t(j) >= A->ncol) continue;
            count += A->packed ? A->colPtr[j + 1] - A->colPtr[j] : std::max(0, A->colCount[j]);
        }
    } else {
        count = countEntries(A);
        if (count < 0) return nullptr;
    }
    CSCMatrix* F = allocateSparse(A->ncol, A->nrow, uint64_t(count), true, true,
                                  transposeStype(A->stype), values != 0 ? A->xtype : 0, common);
    if (!F) return nullptr;
    const bool filled = A->stype != 0
                            ? transposeSymmetric(A, values, perm, F, common)
                            : transposeUnsymmetric(A, values, perm, fset, fset ? fsize : A->ncol, F, common);
    if (!filled) {
        const int32_t status = common.status;
        freeSparse(&F, common);
        common.status = status;
        return nullptr;
    }
    return F;
}

CSCMatrix* transposeSparse(const CSCMatrix* A, int32_t values, MatrixCommon& common) {
    return transposePermuted(A, values, nullptr, nullptr, 0, common);
}

bool buildStoredPermutation(const CSCMatrix* A, Factor* L, int32_t values, int32_t passes,
                            MatrixCommon& common) {
    if (!A || !L || L->n != A->nrow || !L->perm) return false;
    if (!isUpperStype(A->stype) && !isLowerStype(A->stype)) return false;
    freeSparse(&L->storedMatrix, common);
    L->hasStoredMatrix = false;
    CSCMatrix* C = copyWithStype(A, A->stype, 2, common);
    if (!C) return false;
    identityPermutation(C->intValues(), int32_t(C->nzmax));
    CSCMatrix* T = transposePermuted(C, values, L->perm, nullptr, 0, common);
    int32_t status = common.status;
    freeSparse(&C, common);
    common.status = status;
    if (!T) return false;
    CSCMatrix* stored = T;
    if (passes == 2) {
        stored = transposePermuted(T, values, nullptr, nullptr, 0, common);
        status = common.status;
        freeSparse(&T, common);
        common.status = status;
        if (!stored) return false;
        stored->stype = A->stype;
    }
    L->storedMatrix = stored;
    L->hasStoredMatrix = true;
    L->storedStype = A->stype;
    return true;
}

}  // namespace Tarvo::quarn
