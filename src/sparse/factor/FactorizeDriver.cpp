// The numeric factorisation driver: the client's entry, the scaling layer, the argument
// checks and regularisation reset, the matrices each path needs (the real kernel reads the
// unpermuted input through the Factor's stored position map), the attempt loop and the
// conversion to the final kind.
#include <algorithm>

#include "sparse/core/FactorConversion.h"
#include "sparse/core/MatrixOps.h"
#include "sparse/core/NamedTimers.h"
#include "sparse/core/SparseDetail.h"
#include "sparse/core/Transpose.h"
#include "sparse/factor/Factorize.h"

namespace Tarvo::quarn {

namespace {

bool numericKind(const CSCMatrix* A) {
    return A && A->xtype >= 1 && A->xtype <= 3 && A->values && (A->xtype != 3 || A->imagValues);
}

uint64_t storedEntryCount(const CSCMatrix* A) {
    if (A->packed) return uint64_t(A->colPtr[A->ncol]);
    uint64_t count = 0;
    for (uint64_t j = 0; j < A->ncol; ++j) count += uint64_t(std::max(A->colCount[j], 0));
    return count;
}

// L's stored position map fits A: built from a matrix of the same stype, order, entry count
// and value capacity. Otherwise it is built again (and the assembly map after it). False
// with a negative status when that fails.
bool ensureStoredMap(const CSCMatrix* A, Factor* L, MatrixCommon& common) {
    const uint64_t entries = storedEntryCount(A);
    if (L->hasStoredMatrix && L->storedMatrix && L->storedStype == A->stype && L->storedOrder == A->nrow &&
        L->storedEntries == entries && L->storedCapacity == A->nzmax)
        return true;
    L->assemblyStart.clear();
    const int32_t passes = isLowerStype(A->stype) ? 2 : 1;
    if (!buildStoredPermutation(A, L, 2, passes, common)) {
        if (common.status >= 0) common.status = kStatusInvalid;
        return false;
    }
    L->storedOrder = A->nrow;
    L->storedEntries = entries;
    L->storedCapacity = A->nzmax;
    return true;
}

// S and F of the complex and zomplex kernels (lower triangle of P A P', or A(p, :) with its
// transpose for an unsymmetric A); the copies made go to the two owners.
void lowerPermutedMatrices(const CSCMatrix* A, const int32_t* fset, uint64_t fsize, const Factor* L, CSCMatrix*& ownS,
                     CSCMatrix*& ownF, const CSCMatrix*& S, const CSCMatrix*& F, MatrixCommon& common) {
    const bool natural = L->ordering == ORDERING_NATURAL;
    const int32_t* perm = natural ? nullptr : L->perm;
    S = F = nullptr;
    if (isUpperStype(A->stype)) {
        S = ownS = transposePermuted(A, 2, perm, nullptr, 0, common);
    } else if (isLowerStype(A->stype)) {
        if (natural) {
            S = A;
        } else {
            CSCMatrix* T = transposePermuted(A, 2, perm, nullptr, 0, common);
            if (T) S = ownS = transposeSparse(T, 2, common);
            const int32_t status = common.status;
            freeSparse(&T, common);
            common.status = status;
        }
    } else if (natural) {
        S = A;
        F = ownF = transposePermuted(A, 2, nullptr, fset, fsize, common);
    } else {
        F = ownF = transposePermuted(A, 2, perm, fset, fsize, common);
        if (ownF) S = ownS = transposeSparse(ownF, 2, common);
    }
    if (common.status == kStatusOk && (!S || (A->stype == 0 && !F))) common.status = kStatusInvalid;
}

// The upper form of P A P' that the row kernels read; the copy made goes to the owner.
const CSCMatrix* simplicialMatrix(const CSCMatrix* A, const Factor* L, CSCMatrix*& own, MatrixCommon& common) {
    const bool natural = L->ordering == ORDERING_NATURAL;
    if (natural) {
        if (A->stype > 0) return A;
        return own = transposePermuted(A, 2, nullptr, nullptr, 0, common);
    }
    if (isUpperStype(A->stype)) {
        CSCMatrix* T = transposePermuted(A, 2, L->perm, nullptr, 0, common);
        if (T) own = transposeSparse(T, 2, common);
        const int32_t status = common.status;
        freeSparse(&T, common);
        common.status = status;
        return own;
    }
    return own = transposePermuted(A, 2, L->perm, nullptr, 0, common);
}

// The simplicial path: the row factorisation of the upper form of P A P' (or of A(p, :) with
// its transpose for an unsymmetric complex or zomplex A), then the final kind. A real matrix
// must be symmetric-stored (the real row kernel reads the upper part as the whole symmetric
// matrix).
bool simplicialPath(const CSCMatrix* A, const int32_t* fset, uint64_t fsize, double beta[2], Factor* L,
                    FactorParameter& param, MatrixCommon& common) {
    const bool symmetric = isSymmetricStype(A->stype);
    if ((A->xtype == 1 && !symmetric) || (!symmetric && A->stype != 0)) {
        common.status = kStatusInvalid;
        return false;
    }
    CSCMatrix *own = nullptr, *ownF = nullptr;
    const CSCMatrix *S = nullptr, *F = nullptr;
    if (symmetric) S = simplicialMatrix(A, L, own, common);
    else lowerPermutedMatrices(A, fset, fsize, L, own, ownF, S, F, common);
    bool result = false;
    int32_t s1 = common.status;
    if (S && common.status == kStatusOk) {
        const uint64_t extra = common.columnGrowExtra;
        L->isLL = common.finalLL;
        if (L->xtype == 0 && common.finalPack) common.columnGrowExtra = 0;
        result = rowFactorize(S, F, beta, 0, A->nrow, L, param, common);
        common.columnGrowExtra = extra;
        s1 = common.status;
        if (s1 >= 0 && !common.finalAsIs) {
            changeFactor(L->xtype, L->isLL, false, common.finalPack, common.finalMonotonic, L, common);
            if (common.status < 0) {
                result = false;
                if (L->xtype == 0) L->numericState = 0;
            }
        }
    } else if (common.status >= 0) {
        common.status = kStatusInvalid;
    }
    const int32_t status = common.status;
    freeSparse(&own, common);
    freeSparse(&ownF, common);
    common.status = status < 0 ? status : std::max(status, s1);
    return result;
}

}  // namespace

int32_t Factor::modifiedColumnCount() const {
    if (modifiedPivotCount == 0 && attemptCount <= 1) return 0;
    int32_t count = 0;
    for (uint8_t f : columnFlags) count += (f & 2) != 0;
    return count;
}

bool runAttemptLoop(double beta[2], Factor* L, FactorParameter& param, bool supernodal,
                    const std::function<bool()>& runOnce) {
    param.betaCoefficient = param.betaStart;
    if (!runOnce() && L->numericState != 3) return false;
    if (L->numericState == 2) return true;
    if (!(supernodal && param.detecting)) {
        for (int32_t runs = 1; runs < param.maxAttempts;) {
            if (L->numericState == 3)
                param.betaCoefficient = 5.0 * param.mu * param.betaCoefficient + param.betaIncreaseAddend;
            if (param.betaCoefficient >= param.betaCap) break;
            ++runs;
            if (!runOnce() && L->numericState != 3) return false;
            if (L->numericState == 2) {
                beta[0] = L->beta;
                beta[1] = L->betaApplied;
                return true;
            }
        }
    }
    beta[0] = L->beta;
    beta[1] = L->betaApplied;
    return false;
}

bool factorizeP(const CSCMatrix* A, double beta[2], const int32_t* fset, uint64_t fsize, Factor* L,
                FactorParameter& param, MatrixCommon& common) {
    if (!L) return false;
    ScopedTimer timer("factorizeP", &L->factorizeSeconds);
    if (!numericKind(A)) return false;
    if (L->xtype < 0 || L->xtype > 3 || (L->xtype != 0 && !L->values) || (L->xtype == 3 && !L->imagValues))
        return false;
    if (L->n != A->nrow || (A->stype != 0 && A->nrow != A->ncol)) return false;

    // The regularisation state of the previous factorisation.
    if ((L->modifiedPivotCount != 0 || L->attemptCount > 1) && L->isSuper && L->modifiedPivotTotal > 0)
        for (uint8_t& f : L->columnFlags) f = uint8_t(f & ~2);
    L->modifiedPivotCount = L->attemptCount = 0;
    L->pivotDeficit = L->beta = L->betaApplied = 0;
    std::fill(L->superDone.begin(), L->superDone.end(), uint8_t(0));
    const auto range = CSCMatrix::diagonalAbsRange(A);
    L->matrixDiagRange[0] = range.first;
    L->matrixDiagRange[1] = range.second;

    common.status = kStatusOk;
    bool ok = true;
    const uint64_t u = A->stype == 0 ? A->ncol : 0, s = L->isSuper ? L->nsuper : 0;
    const uint64_t work = addSizeChecked(std::max(u, multiplySizeChecked(2, s, ok)), multiplySizeChecked(2, A->nrow, ok), ok);
    if (!ok) return false;
    if (!allocateWork(A->nrow, work, 0, common)) return false;

    if (!L->isSuper) return simplicialPath(A, fset, fsize, beta, L, param, common);

    CSCMatrix *ownS = nullptr, *ownF = nullptr;
    const CSCMatrix *S = nullptr, *F = nullptr;
    if (A->xtype == 1) {
        // The real kernel loads the supernodes from A's values through the stored map.
        if (!isSymmetricStype(A->stype)) {
            common.status = kStatusInvalid;
            return false;
        }
        if (ensureStoredMap(A, L, common)) S = A;
    } else {
        lowerPermutedMatrices(A, fset, fsize, L, ownS, ownF, S, F, common);
    }
    bool result = false;
    if (common.status == kStatusOk) result = superNumeric(S, F, beta, L, param, common);
    const int32_t kernelStatus = common.status;
    if (kernelStatus >= 0 && !common.finalAsIs) {
        changeFactor(L->xtype, common.finalLL, common.finalSuper, common.finalPack, common.finalMonotonic, L, common);
        if (common.status < 0) {
            // The conversion failed: its status stays, and a factor that lost its values is
            // no longer a valid numeric factor.
            result = false;
            if (L->xtype == 0) L->numericState = 0;
        } else if (common.finalResymbol && !L->isSuper) {
            // Prune the converted factor to the entries P A P' still reaches. The real kernel
            // read the unpermuted A, so its lower form of P A P' is made here.
            if (S == A && A->xtype == 1) lowerPermutedMatrices(A, fset, fsize, L, ownS, ownF, S, F, common);
            if (common.status >= 0 && S) resymbolNoPerm(S, fset, fsize, common.finalPack, L, common);
        }
    }
    const int32_t status = common.status;
    freeSparse(&ownS, common);
    freeSparse(&ownF, common);
    common.status = status < 0 ? status : std::max(status, kernelStatus);
    return result;
}

bool scaleAndFactorize(const CSCMatrix* A, double beta[2], Factor* L, FactorParameter& param, MatrixCommon& common) {
    if (!L || !A) return false;
    CSCMatrix* working = nullptr;
    if (!L->scalingSteps.empty()) {
        ScopedTimer timer("Scale", &L->scaleSeconds);
        for (const auto& step : L->scalingSteps) {
            step->reset();
            const CSCMatrix* current = working ? working : A;
            if (!step->isNeeded(current) || !step->computeFactors(current)) continue;
            if (!working) working = copySparse(A, common);
            if (!working) return false;  // the copy failed: its status tells why
            step->applied = true;
            step->scaleMatrix(working);
        }
    }
    L->factorCount += 1;
    const bool result = factorizeP(working ? working : A, beta, nullptr, 0, L, param, common);
    const int32_t status = common.status;
    freeSparse(&working, common);
    common.status = status;
    return result;
}

bool factorizeMatrix(const CSCMatrix* A, Factor* L, FactorParameter& param, MatrixCommon& common) {
    double beta[2] = {0.0, 0.0};
    return scaleAndFactorize(A, beta, L, param, common);
}

}  // namespace Tarvo::quarn
