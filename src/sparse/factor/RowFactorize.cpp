// The simplicial (up-looking) numeric factorisation: row k of L solves a sparse triangular
// system with the rows above it, its pattern found by walking the elimination tree (built on
// the fly) from the entries of column k of the upper-stored matrix; each new entry L(k, i) is
// appended to column i, which moves to a larger place when full. The real kernel adds the
// diagonal shift of the attempt loop.
#include <algorithm>
#include <cmath>
#include <vector>

#include "sparse/core/FactorConversion.h"
#include "sparse/factor/Factorize.h"

namespace Tarvo::quarn {

namespace {

// Shift of one attempt: h / 10000 with h from the parameters; 0 on the first attempt for a
// matrix with a small diagonal that is small or diagonal, or definite and factored once.
double attemptShift(const CSCMatrix* S, const Factor* L, const FactorParameter& param, double h) {
    double c = h / 10000.0;
    if (!param.keepEarlyShift && L->matrixDiagRange[0] < 1000.0 && L->attemptCount <= 1) {
        if (S->nrow == S->nzmax || S->nrow < 20000) c = 0;
        if (isDefiniteStype(S->stype) && L->factorCount <= 1) c = 0;
    }
    return c;
}

// One run of the real kernel over rows first .. end - 1.
bool rowFactorReal(const CSCMatrix* S, uint64_t first, uint64_t end, Factor* L, FactorParameter& param,
                   MatrixCommon& common) {
    const uint64_t n = L->n;
    L->attemptCount += 1;
    const double h = param.computeInitialBeta(L->matrixDiagRange, *L);
    const double c = attemptShift(S, L, param, h);
    L->numericState = 2;
    if (L->xtype == 0) {
        if (!changeFactor(S->xtype, L->isLL, false, false, true, L, common)) return false;
    } else if (first == 0 && end == n) {
        L->minor = n;
        for (uint64_t j = 0; j < n; ++j) L->colNz[j] = 1;
    }
    std::vector<int32_t> parent;
    try {
        parent.assign(n, -1);
    } catch (const std::bad_alloc&) {
        common.status = kStatusOutOfMemory;
        return false;
    }
    const bool ll = L->isLL;
    const double bound = common.diagBound;
    int32_t* flag = common.flag;
    int32_t* stack = common.iwork;
    double* X = common.xwork;
    const double* Sx = S->realValues();
    double flops = 0;

    for (uint64_t k = first; k < end; ++k) {
        // a. Scatter column k of S (rows <= k) and stack the pattern of row k, every node
        // before its ancestors.
        int32_t mark = clearFlag(common);
        flag[k] = mark;
        uint64_t top = n;
        const int32_t pend = S->columnEnd(k);
        for (int32_t p = S->colPtr[k]; p < pend; ++p) {
            int32_t i = S->rowIndex[p];
            if (uint64_t(i) > k) {
                if (S->sorted) break;
                continue;
            }
            X[i] += Sx[p];
            uint64_t len = 0;
            for (; i != -1 && uint64_t(i) < k && flag[i] != mark; i = parent[size_t(i)]) {
                stack[len++] = i;
                flag[i] = mark;
                if (parent[size_t(i)] == -1) {
                    parent[size_t(i)] = int32_t(k);
                    break;
                }
            }
            while (len > 0) stack[--top] = stack[--len];
        }
        // c. The diagonal.
        double d = X[k] + c;
        X[k] = 0;
        // d, e. The entries of row k.
        for (uint64_t t = top; t < n; ++t) {
            const int32_t i = stack[t];
            const double y = X[i];
            X[i] = 0;
            const int32_t p0 = L->colPtr[i], nz = L->colNz[i];
            double* Lx = static_cast<double*>(L->values);
            const double D = Lx[p0];
            double l = 0;
            if (uint64_t(i) < L->minor && D != 0 && !(bound > 0 && std::fabs(D) <= bound)) {
                flops += 2.0 * (nz - 1) + 3;
                if (ll) {
                    l = y / D;
                    for (int32_t q = p0 + 1; q < p0 + nz; ++q) X[L->rowIndex[q]] -= Lx[q] * l;
                    d -= l * l;
                } else {
                    for (int32_t q = p0 + 1; q < p0 + nz; ++q) X[L->rowIndex[q]] -= Lx[q] * y;
                    l = y / D;
                    d -= l * y;
                }
            }
            if (int64_t(L->colPtr[i]) + nz >= int64_t(L->colPtr[L->next[i]])) {
                if (!reallocateColumn(uint64_t(i), uint64_t(nz) + 1, L, common)) {
                    for (uint64_t r = 0; r < n; ++r) X[r] = 0;
                    clearFlag(common);
                    return false;
                }
            }
            const int32_t at = L->colPtr[i] + L->colNz[i];
            L->rowIndex[at] = int32_t(k);
            static_cast<double*>(L->values)[at] = l;
            L->colNz[i] += 1;
        }
        // f. Store the pivot.
        const int32_t pk = L->colPtr[k];
        L->rowIndex[pk] = int32_t(k);
        if (k >= L->minor) {
            d = 0;
        } else if (bound > 0) {
            d = boundDiagonal(ll ? std::fabs(d) : d, common);
        } else if ((ll && d <= 0) || (!ll && d == 0)) {
            L->minor = k;
            L->numericState = 3;
            d = 0;
        }
        if (ll) d = std::sqrt(d);
        static_cast<double*>(L->values)[pk] = d;
    }
    clearFlag(common);
    // The range of |L(j, j)| (the solve damps by the largest).
    const double* Lx = static_cast<const double*>(L->values);
    L->factorDiagRange[0] = L->factorDiagRange[1] = n > 0 ? std::fabs(Lx[L->colPtr[0]]) : 0.0;
    for (uint64_t j = 1; j < n; ++j) {
        const double v = std::fabs(Lx[L->colPtr[j]]);
        L->factorDiagRange[0] = std::min(L->factorDiagRange[0], v);
        L->factorDiagRange[1] = std::max(L->factorDiagRange[1], v);
    }
    common.rowFactorFlops = flops + (ll ? double(end - first) : 0.0);
    // beta reports the attempt's h; betaApplied is the shift actually added, which the solve's
    // damping of a simplicial factor uses (damping by h when nothing was added would move
    // every solution by a relative h).
    L->beta = h;
    L->betaApplied = c;
    return true;
}

}  // namespace

bool rowFactorize(const CSCMatrix* S, const CSCMatrix* F, double beta[2], uint64_t first, uint64_t end, Factor* L,
                  FactorParameter& param, MatrixCommon& common) {
    (void)F;
    if (!S || !L || S->xtype < 1 || S->xtype > 3 || !S->values || (S->xtype == 3 && !S->imagValues)) return false;
    if (L->isSuper || L->xtype < 0 || L->xtype > 3 || (L->xtype != 0 && (!L->values || L->xtype != S->xtype)))
        return false;
    if (isLowerStype(S->stype) || L->n < end || L->n != S->nrow || first > end) return false;
    // Only the real kernel is part of the library: complex and zomplex simplicial factors
    // are refused.
    if (S->xtype != 1) {
        common.status = kStatusInvalid;
        return false;
    }
    common.status = kStatusOk;
    common.rowFactorFlops = 0;
    const uint64_t n = L->n;
    if (!allocateWork(n, n, n, common)) return false;
    return runAttemptLoop(beta, L, param, false, [&] { return rowFactorReal(S, first, end, L, param, common); });
}

}  // namespace Tarvo::quarn
