// The supernodal path of the numeric factorisation: argument checks and preparation of the
// Factor, the choice of the kernel by value kind, the attempt loop or the multiplier search
// over betaScale with snapshots of the factor, and the complex and zomplex kernels (a
// left-looking supernodal Cholesky L L^H with a plain diagonal shift).
#include <cblas.h>
#include <omp.h>

#include <algorithm>
#include <complex>
#include <cstdio>
#include <cstring>

#include "core/platform/BlasSymbols.h"
#include "sparse/core/DenseOps.h"
#include "sparse/core/FactorConversion.h"
#include "sparse/core/MatrixOps.h"
#include "sparse/core/SparseDetail.h"
#include "sparse/factor/Factorize.h"
#include "sparse/solve/Solve.h"


namespace Tarvo::quarn {

namespace {

using Complex = std::complex<double>;

// Loops over more columns or rows than this share them among threads.
constexpr int32_t kParallelComplexLoop = 64;

// Doubles of the numeric values of L (supernodal: superValPtr[nsuper] entries; simplicial:
// colPtr[n]), two per entry for the complex kinds.
uint64_t valueDoubles(const Factor& L) {
    const uint64_t entries = L.isSuper ? (L.superValPtr ? uint64_t(L.superValPtr[L.nsuper]) : 0)
                                       : (L.colPtr ? uint64_t(L.colPtr[L.n]) : 0);
    return L.xtype == 1 ? entries : 2 * entries;
}

// The value of entry p of a complex (interleaved) or zomplex (split) matrix.
template <bool Zomplex>
Complex entryOf(const CSCMatrix* A, int64_t p) {
    const double* x = A->realValues();
    if constexpr (Zomplex) return {x[p], A->imagValues[p]};
    return {x[2 * p], x[2 * p + 1]};
}

// The complex kernels: see the declaration. Zomplex reads S (and F) from split arrays.
template <bool Zomplex>
int32_t superNumericComplexKernel(const CSCMatrix* S, const CSCMatrix* F, Factor* L, DenseMatrix* Cmatrix,
                                  FactorParameter& param, MatrixCommon& common) {
    L->numericState = 2;
    common.kernelOk = true;
    const double sigma = param.betaOffset + param.betaCoefficient;
    const int32_t n = int32_t(L->n), nsuper = int32_t(L->nsuper);
    int32_t* Map = common.flag;
    int32_t* RelativeMap = common.iwork + n;
    int32_t* Next = common.iwork + 2 * n;
    int32_t* Lpos = Next + nsuper;
    int32_t* NextSave = Lpos + nsuper;
    int32_t* LposSave = NextSave + nsuper;
    int32_t* Head = common.head;
    Complex* Lx = reinterpret_cast<Complex*>(L->values);
    Complex* C = reinterpret_cast<Complex*>(Cmatrix->values);
    const int threads = std::max(1, L->threadCount);
    const bool symmetric = S->stype != 0;

    std::fill(Map, Map + n, -1);
    std::fill(Lx, Lx + L->superValPtr[nsuper], Complex(0.0, 0.0));

    for (int32_t s = 0; s < nsuper; ++s) {
        const int32_t k1 = L->superCol[s], k2 = L->superCol[s + 1], fullColumns = k2 - k1;
        const int32_t psi = L->superRowPtr[s], nsrow = L->superRowPtr[s + 1] - psi;
        const int32_t* rows = L->superRowIndex + psi;
        Complex* block = Lx + L->superValPtr[s];
        for (int32_t k = 0; k < nsrow; ++k) Map[rows[k]] = k;
        const int32_t headSave = Head[s];
        for (int32_t d = Head[s]; d != -1; d = Next[d]) {
            NextSave[d] = Next[d];
            LposSave[d] = Lpos[d];
        }
        auto inSupernode = [&](int32_t i) { return Map[i] >= 0 && Map[i] < nsrow && rows[Map[i]] == i; };

        // Loads the supernode, applies its descendants and factors its first `columns`
        // columns; returns LAPACK's info.
        auto factorColumns = [&](int32_t columns) {
            detail::parallelFor(k1, k2, threads, fullColumns > kParallelComplexLoop, [&](int32_t k) {
                Complex* column = block + int64_t(k - k1) * nsrow;
                if (symmetric) {
                    for (int32_t p = S->colPtr[k]; p < S->columnEnd(uint64_t(k)); ++p) {
                        const int32_t i = S->rowIndex[p];
                        if (i >= k && inSupernode(i)) column[Map[i]] = entryOf<Zomplex>(S, p);
                    }
                    return;
                }
                for (int32_t q = F->colPtr[k]; q < F->columnEnd(uint64_t(k)); ++q) {
                    const int32_t j = F->rowIndex[q];
                    const Complex f = entryOf<Zomplex>(F, q);
                    for (int32_t p = S->colPtr[j]; p < S->columnEnd(uint64_t(j)); ++p) {
                        const int32_t i = S->rowIndex[p];
                        if (i >= k && inSupernode(i)) column[Map[i]] += entryOf<Zomplex>(S, p) * f;
                    }
                }
            });
            if (sigma != 0)
                for (int32_t k = 0; k < fullColumns; ++k) block[int64_t(k) * (nsrow + 1)] += sigma;

            for (int32_t d = Head[s]; d != -1;) {
                const int32_t following = Next[d];
                const int32_t pdi = L->superRowPtr[d], pdend = L->superRowPtr[d + 1];
                const int32_t ndcol = L->superCol[d + 1] - L->superCol[d], ndrow = pdend - pdi;
                const int32_t pdi1 = pdi + Lpos[d];
                int32_t pdi2 = pdi1;
                while (pdi2 < pdend && L->superRowIndex[pdi2] < k2) ++pdi2;
                const int32_t inColumns = pdi2 - pdi1, all = pdend - pdi1;
                if (int64_t(inColumns) * all > int64_t(Cmatrix->nzmax)) {
                    common.status = kStatusInvalid;  // the update cannot be larger than maxcsize
                    return -1;
                }
                const Complex* Ld = Lx + L->superValPtr[d] + Lpos[d];
                const Complex one(1.0, 0.0), zero(0.0, 0.0);
                cblas_zherk(CblasColMajor, CblasLower, CblasNoTrans, inColumns, ndcol, 1.0, Ld, ndrow, 0.0, C, all);
                if (all > inColumns)
                    cblas_zgemm(CblasColMajor, CblasNoTrans, CblasConjTrans, all - inColumns, inColumns, ndcol, &one,
                                Ld + inColumns, ndrow, Ld, ndrow, &zero, C + inColumns, all);
                detail::parallelFor(0, all, threads, all > kParallelComplexLoop,
                                    [&](int32_t i) { RelativeMap[i] = Map[L->superRowIndex[pdi1 + i]]; });
                detail::parallelFor(0, inColumns, threads, inColumns > kParallelComplexLoop, [&](int32_t j) {
                    Complex* target = block + int64_t(RelativeMap[j]) * nsrow;
                    const Complex* source = C + int64_t(j) * all;
                    for (int32_t i = j; i < all; ++i) target[RelativeMap[i]] -= source[i];
                });
                Lpos[d] = pdi2 - pdi;
                if (Lpos[d] < ndrow) {
                    const int32_t t = L->columnSupernode[size_t(L->superRowIndex[pdi2])];
                    Next[d] = Head[t];
                    Head[t] = d;
                }
                d = following;
            }
            Head[s] = -1;
            int info = 0;
            zpotrf_("L", &columns, block, &nsrow, &info, 1);
            return info;
        };
        auto solveBelow = [&](int32_t columns) {
            if (nsrow > columns) {
                const Complex one(1.0, 0.0);
                cblas_ztrsm(CblasColMajor, CblasRight, CblasLower, CblasConjTrans, CblasNonUnit, nsrow - columns,
                            columns, &one, block, nsrow, block + columns, nsrow);
            }
        };

        const int info = factorColumns(fullColumns);
        if (info < 0) return 0;
        if (info == 0) {
            solveBelow(fullColumns);
            if (nsrow > fullColumns) {
                Lpos[s] = fullColumns;
                const int32_t t = L->columnSupernode[size_t(rows[fullColumns])];
                Next[s] = Head[t];
                Head[t] = s;
            }
            continue;
        }
        // A failed pivot at column k1 + info - 1: the columns before it stay valid.
        if (common.status == kStatusOk) L->numericState = 3;
        L->minor = uint64_t(k1 + info - 1);
        for (int32_t t = s + 1; t < nsuper; ++t) Head[t] = -1;
        std::fill(block, Lx + L->superValPtr[nsuper], Complex(0.0, 0.0));
        if (info == 1 || common.abandonFailedBlock) return common.status >= 0 ? 1 : 0;
        Head[s] = headSave;
        for (int32_t d = headSave; d != -1; d = NextSave[d]) {
            Next[d] = NextSave[d];
            Lpos[d] = LposSave[d];
        }
        const int32_t good = info - 1;
        factorColumns(good);
        solveBelow(good);
        std::fill(block + int64_t(good) * nsrow, block + int64_t(fullColumns) * nsrow, Complex(0.0, 0.0));
        for (int32_t t = 0; t < nsuper; ++t) Head[t] = -1;
        return common.status >= 0 ? 1 : 0;
    }
    L->minor = L->n;
    return common.status >= 0 ? 1 : 0;
}

// Checks of superNumeric's step 1.
bool superArgumentsFit(const CSCMatrix* S, const CSCMatrix* F, const Factor* L) {
    if (!S || !L || S->xtype < 1 || S->xtype > 3 || !S->values || (S->xtype == 3 && !S->imagValues)) return false;
    if (L->xtype < 0 || L->xtype > 2 || (L->xtype != 0 && !L->values)) return false;
    if (!L->isSuper) return false;
    if (isLowerStype(S->stype) || (S->xtype == 1 && isSymmetricStype(S->stype))) {
        // A real symmetric S of either triangle is read through L's stored position map.
        if (S->nrow != S->ncol || S->nrow != L->n) return false;
    } else if (isSymmetricStype(S->stype)) {
        return false;
    } else {
        if (S->nrow != L->n || !F || F->xtype != S->xtype || !detail::hasValidValues(F) || F->stype != 0) return false;
        if (F->ncol != S->nrow || F->nrow != S->ncol) return false;
    }
    if (L->xtype != 0 && (S->xtype == 1) != (L->xtype == 1)) return false;
    return true;
}

}  // namespace

int32_t superNumericComplex(const CSCMatrix* S, const CSCMatrix* F, Factor* L, DenseMatrix* C,
                            FactorParameter& param, MatrixCommon& common) {
    return superNumericComplexKernel<false>(S, F, L, C, param, common);
}

int32_t superNumericZomplex(const CSCMatrix* S, const CSCMatrix* F, Factor* L, DenseMatrix* C,
                            FactorParameter& param, MatrixCommon& common) {
    return superNumericComplexKernel<true>(S, F, L, C, param, common);
}

void Factor::saveSnapshot(FactorSnapshot& snapshot) const {
    const uint64_t doubles = valueDoubles(*this);
    const double* x = static_cast<const double*>(values);
    if (xtype == 3) {
        const uint64_t half = doubles / 2;
        snapshot.values.assign(x, x + half);
        snapshot.values.insert(snapshot.values.end(), imagValues, imagValues + half);
    } else {
        snapshot.values.assign(x, x + doubles);
    }
    if (isSuper && !isLL) snapshot.pivotSign = pivotSign;
    if (isSuper) {
        snapshot.beta = beta;
        snapshot.betaApplied = betaApplied;
    }
    snapshot.useSchedule = useSchedule;
    snapshot.counters[0] = modifiedPivotTotal;
    snapshot.counters[1] = cleanStreak;
    snapshot.counters[2] = attemptCount;
    snapshot.counters[3] = modifiedPivotCount;
    snapshot.pivotDeficit = pivotDeficit;
    snapshot.superDone = superDone;
    snapshot.numericState = numericState;
}

void Factor::restoreSnapshot(const FactorSnapshot& snapshot) {
    double* x = static_cast<double*>(values);
    const uint64_t doubles = std::min<uint64_t>(valueDoubles(*this), snapshot.values.size());
    if (xtype == 3) {
        const uint64_t half = doubles / 2;
        std::copy(snapshot.values.begin(), snapshot.values.begin() + int64_t(half), x);
        std::copy(snapshot.values.begin() + int64_t(half), snapshot.values.begin() + int64_t(2 * half), imagValues);
    } else {
        std::copy(snapshot.values.begin(), snapshot.values.begin() + int64_t(doubles), x);
    }
    if (isSuper && !isLL) pivotSign = snapshot.pivotSign;
    if (isSuper) {
        beta = snapshot.beta;
        betaApplied = snapshot.betaApplied;
    }
    useSchedule = snapshot.useSchedule;
    modifiedPivotTotal = snapshot.counters[0];
    cleanStreak = snapshot.counters[1];
    attemptCount = snapshot.counters[2];
    modifiedPivotCount = snapshot.counters[3];
    pivotDeficit = snapshot.pivotDeficit;
    superDone = snapshot.superDone;
    numericState = snapshot.numericState;
}

double factorResidualCheck(Factor* L, const CSCMatrix* A, MatrixCommon& common) {
    DenseMatrix* B = onesDense(A->nrow, 1, A->xtype, common);
    DenseMatrix* X = B ? solve(SOLVE_A, L, B, common) : nullptr;
    DenseMatrix* R = X ? copyDense(B, common) : nullptr;
    double result = -1;
    if (R) {
        const double alpha[2] = {-1.0, 0.0}, beta[2] = {1.0, 0.0};
        A->multiplyDense(false, alpha, beta, X, R, common);
        DenseMatrix::printMagnitudeHistogram(R);
        result = normDense(R, 0, true, common) / (normDense(X, 0, true, common) * normSparse(A, 0, common) + 1.0);
    }
    freeDense(&R, common);
    freeDense(&X, common);
    freeDense(&B, common);
    return result;
}

bool detectBetaSearch(const CSCMatrix* S, const CSCMatrix* F, Factor* L, DenseMatrix* C, FactorParameter& param,
                      MatrixCommon& common, const SupernodalKernel& kernel) {
    param.detecting = true;
    param.stopAtFirstTrouble = true;
    auto run = [&] {
        const int32_t result = kernel(S, F, L, C, param, common);
        return result != 0 || L->numericState == 3;  // false: a failure other than a pivot
    };
    bool succeeded = false;
    for (int32_t tries = 1; tries < param.maxAttempts; ++tries) {
        if (!run()) return false;
        if (L->numericState == 2) {
            succeeded = true;
            break;
        }
        param.betaScale *= 10;
        if (tries == 3) param.stopAtFirstTrouble = false;
    }
    if (!succeeded) return false;
    FactorSnapshot snapshot;
    L->saveSnapshot(snapshot);
    for (int32_t k = 0; k < 7; ++k) {
        param.betaScale /= 1.7;
        if (!run()) return false;
        if (L->numericState != 2) break;
        factorResidualCheck(L, S, common);
        L->saveSnapshot(snapshot);
    }
    L->restoreSnapshot(snapshot);
    L->modifiedPivotTotal = L->cleanStreak = L->attemptCount = L->modifiedPivotCount = 0;
    L->pivotDeficit = 0;
    std::fill(L->superDone.begin(), L->superDone.end(), uint8_t(0));
    return true;
}

bool runSupernodalAttempts(const CSCMatrix* S, const CSCMatrix* F, double beta[2], Factor* L, DenseMatrix* C,
                           FactorParameter& param, MatrixCommon& common, const SupernodalKernel& kernel) {
    if (param.searchMode == 1) return detectBetaSearch(S, F, L, C, param, common, kernel);
    return runAttemptLoop(beta, L, param, true, [&] { return kernel(S, F, L, C, param, common) != 0; });
}

bool superNumeric(const CSCMatrix* S, const CSCMatrix* F, double beta[2], Factor* L, FactorParameter& param,
                  MatrixCommon& common) {
    if (!superArgumentsFit(S, F, L)) return false;
    common.status = kStatusOk;
    bool ok = true;
    const uint64_t n = S->nrow;
    const uint64_t work = addSizeChecked(multiplySizeChecked(2, n, ok), multiplySizeChecked(5, L->nsuper, ok), ok);
    if (!ok) return false;
    if (!allocateWork(n, work, 0, common)) return false;
    const bool wasSymbolic = L->xtype == 0;
    if (wasSymbolic) {
        changeFactor(S->xtype == 1 ? 1 : 2, true, true, true, true, L, common);
        if (common.status < 0) return false;
    }
    L->isLL = true;
    DenseMatrix* C = allocateDense(std::max<uint64_t>(L->maxcsize, 1), 1, std::max<uint64_t>(L->maxcsize, 1),
                                   L->xtype, common);
    if (!C) {
        const int32_t failure = common.status < 0 ? common.status : kStatusOutOfMemory;
        if (wasSymbolic) changeFactor(0, true, true, true, true, L, common);
        common.status = failure;
        return false;
    }
    // Complex kinds are factored as L L^H whatever the stype says.
    L->isLL = S->xtype != 1 || isDefiniteStype(S->stype);
    SupernodalKernel kernel;
    switch (S->xtype) {
        case 1: kernel = superNumericReal; break;
        case 2: kernel = superNumericComplex; break;
        default: kernel = superNumericZomplex; break;
    }
    const bool result = runSupernodalAttempts(S, F, beta, L, C, param, common, kernel);
    common.mark = -1;
    clearFlag(common);
    freeDense(&C, common);
    return result;
}

}  // namespace Tarvo::quarn
