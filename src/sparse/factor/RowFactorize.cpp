// The simplicial (up-looking) numeric factorisation: row k of L solves a sparse triangular
// system with the rows above it, its pattern found by walking the elimination tree (built on
// the fly) from the entries of column k of the upper-stored matrix; each new entry L(k, i) is
// appended to column i, which moves to a larger place when full. The real kernel adds the
// diagonal shift of the attempt loop.
#include <algorithm>
#include <cmath>
#include <vector>

#include "sparse/core/FactorConversion.h"
#include "sparse/core/SparseDetail.h"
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

// The rows a run visits: first, then rowOrder[k] (k + 1 without a list) while below end.
struct RowRun {
    uint64_t first, end;
    const int32_t* mask;
    int32_t maskMark;
    const int32_t* rowOrder;
    uint64_t after(uint64_t k) const { return rowOrder ? uint64_t(int64_t(rowOrder[k])) : k + 1; }
};

// One run of a row kernel of value kind Kind: S (upper part, or S with F for the product
// S F of an unsymmetric S) into the simplicial L with the diagonal shift c. OwnTree: the
// elimination tree is built on the fly in a private array (the main real kernel), else a
// column's parent is its first row below the diagonal in L. Rows whose mask entry is at
// least the mask mark contribute nothing. False when a column cannot grow.
template <int32_t Kind, bool OwnTree>
bool rowKernel(const CSCMatrix* S, const CSCMatrix* F, const RowRun& run, Factor* L, double c,
               MatrixCommon& common) {
    using V = typename detail::ValueArray<Kind>::V;
    const uint64_t n = L->n;
    L->numericState = 2;
    if (L->xtype == 0) {
        if (!changeFactor(S->xtype, L->isLL, false, false, true, L, common)) return false;
    } else if (run.first == 0 && run.end == n) {
        L->minor = n;
        for (uint64_t j = 0; j < n; ++j) L->colNz[j] = 1;
    }
    std::vector<int32_t> parent;
    if constexpr (OwnTree) {
        try {
            parent.assign(n, -1);
        } catch (const std::bad_alloc&) {
            common.status = kStatusOutOfMemory;
            return false;
        }
    }
    const bool ll = L->isLL;
    const double bound = common.diagBound;
    int32_t* flag = common.flag;
    int32_t* stack = common.iwork;
    V* X = reinterpret_cast<V*>(common.xwork);
    const detail::ValueArray<Kind> Sx(S->values, S->imagValues);
    const bool product = S->stype == 0 && F;
    double flops = 0;
    uint64_t rows = 0;

    for (uint64_t k = run.first; k < run.end; k = run.after(k), ++rows) {
        // a. Scatter column k of S (or of S F; rows <= k) and stack the pattern of row k,
        // every node before its ancestors.
        int32_t mark = clearFlag(common);
        flag[k] = mark;
        uint64_t top = n;
        auto scatter = [&](uint64_t j, V factor) {
            const int32_t pend = S->columnEnd(j);
            for (int32_t p = S->colPtr[j]; p < pend; ++p) {
                int32_t i = S->rowIndex[p];
                if (uint64_t(i) > k) {
                    if (S->sorted) break;
                    continue;
                }
                X[i] += Sx.get(p) * factor;
                uint64_t len = 0;
                for (; i != -1 && uint64_t(i) < k && flag[i] != mark;) {
                    stack[len++] = i;
                    flag[i] = mark;
                    int32_t up;
                    if constexpr (OwnTree) {
                        up = parent[size_t(i)];
                        if (up == -1) parent[size_t(i)] = int32_t(k);
                    } else {
                        up = L->colNz[i] >= 2 ? L->rowIndex[L->colPtr[i] + 1] : -1;
                    }
                    i = up;
                }
                while (len > 0) stack[--top] = stack[--len];
            }
        };
        if (product) {
            const detail::ValueArray<Kind> Fx(F->values, F->imagValues);
            for (int32_t p = F->colPtr[k]; p < F->columnEnd(k); ++p) scatter(uint64_t(F->rowIndex[p]), Fx.get(p));
        } else {
            scatter(k, V(1));
        }
        if (run.mask)
            for (uint64_t t = top; t < n; ++t)
                if (run.mask[stack[t]] >= run.maskMark) X[stack[t]] = V(0);
        // c. The diagonal.
        double d = detail::realPart(X[k]) + c;
        X[k] = V(0);
        // d, e. The entries of row k.
        for (uint64_t t = top; t < n; ++t) {
            const int32_t i = stack[t];
            const V y = X[i];
            X[i] = V(0);
            const int32_t p0 = L->colPtr[i], nz = L->colNz[i];
            const detail::ValueArray<Kind> Lx(L->values, L->imagValues);
            const double D = detail::realPart(Lx.get(p0));
            V l = V(0);
            if (uint64_t(i) < L->minor && D != 0 && !(bound > 0 && std::fabs(D) <= bound)) {
                flops += 2.0 * (nz - 1) + 3;
                if (ll) {
                    const V yi = y / D;
                    for (int32_t q = p0 + 1; q < p0 + nz; ++q) X[L->rowIndex[q]] -= Lx.get(q) * yi;
                    l = detail::conjugate(yi);
                    d -= detail::realPart(l * yi);
                } else {
                    for (int32_t q = p0 + 1; q < p0 + nz; ++q) X[L->rowIndex[q]] -= Lx.get(q) * y;
                    l = detail::conjugate(y) / D;
                    d -= detail::realPart(l * y);
                }
            }
            if (int64_t(L->colPtr[i]) + nz >= int64_t(L->colPtr[L->next[i]])) {
                if (!reallocateColumn(uint64_t(i), uint64_t(nz) + 1, L, common)) {
                    for (uint64_t r = 0; r < n; ++r) X[r] = V(0);
                    clearFlag(common);
                    return false;
                }
            }
            const int32_t at = L->colPtr[i] + L->colNz[i];
            L->rowIndex[at] = int32_t(k);
            detail::ValueArray<Kind>(L->values, L->imagValues).set(at, l);
            L->colNz[i] += 1;
        }
        // f. Store the pivot (real).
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
        detail::ValueArray<Kind>(L->values, L->imagValues).set(pk, V(d));
    }
    clearFlag(common);
    // The range of |L(j, j)| (the solve damps by the largest).
    const detail::ValueArray<Kind> Lx(L->values, L->imagValues);
    L->factorDiagRange[0] = L->factorDiagRange[1] = n > 0 ? std::fabs(detail::realPart(Lx.get(L->colPtr[0]))) : 0.0;
    for (uint64_t j = 1; j < n; ++j) {
        const double v = std::fabs(detail::realPart(Lx.get(L->colPtr[j])));
        L->factorDiagRange[0] = std::min(L->factorDiagRange[0], v);
        L->factorDiagRange[1] = std::max(L->factorDiagRange[1], v);
    }
    common.rowFactorFlops = flops + (ll ? double(rows) : 0.0);
    return true;
}

// The main real kernel: counts the attempt, adds h / 10000 (or nothing on an early attempt,
// see attemptShift), reads S's upper part as the symmetric matrix (F is not used) and
// reports beta = h.
bool rowFactorReal(const CSCMatrix* S, const RowRun& run, Factor* L, FactorParameter& param, MatrixCommon& common) {
    L->attemptCount += 1;
    const double h = param.computeInitialBeta(L->matrixDiagRange, *L);
    const double c = attemptShift(S, L, param, h);
    if (!rowKernel<1, true>(S, nullptr, run, L, c, common)) return false;
    // beta reports the attempt's h; betaApplied is the shift actually added, which the solve's
    // damping of a simplicial factor uses (damping by h when nothing was added would move
    // every solution by a relative h).
    L->beta = h;
    L->betaApplied = c;
    return true;
}

// The other kernels: shift betaOffset + betaCoefficient, the product form for an unsymmetric
// S, the tree from L, no early-attempt rule and no beta bookkeeping.
template <int32_t Kind>
bool rowFactorOther(const CSCMatrix* S, const CSCMatrix* F, const RowRun& run, Factor* L, FactorParameter& param,
                    MatrixCommon& common) {
    return rowKernel<Kind, false>(S, F, run, L, param.betaOffset + param.betaCoefficient, common);
}

// Argument checks of the row factorisation (false: refused).
bool rowArgumentsOk(const CSCMatrix* S, const CSCMatrix* F, uint64_t first, uint64_t end, const Factor* L) {
    if (!S || !L || S->xtype < 1 || S->xtype > 3 || !S->values || (S->xtype == 3 && !S->imagValues)) return false;
    if (L->isSuper || L->xtype < 0 || L->xtype > 3 || (L->xtype != 0 && (!L->values || L->xtype != S->xtype)))
        return false;
    if (L->xtype == 3 && !L->imagValues) return false;
    if (S->stype == 0 && (!F || F->xtype != S->xtype || !F->values || (F->xtype == 3 && !F->imagValues)))
        return false;
    return !isLowerStype(S->stype) && L->n >= end && L->n == S->nrow && first <= end;
}

// Status, flop count and workspace (n doubles per value, two for complex kinds).
bool prepareRowWork(const CSCMatrix* S, const Factor* L, MatrixCommon& common) {
    common.status = kStatusOk;
    common.rowFactorFlops = 0;
    bool ok = true;
    const uint64_t n = L->n, values = multiplySizeChecked(S->xtype == 1 ? 1 : 2, n, ok);
    if (!ok) {
        common.status = kStatusTooLarge;
        return false;
    }
    return allocateWork(n, n, values, common) && common.status >= 0;
}

}  // namespace

bool runRowAttempts(const CSCMatrix* S, const CSCMatrix* F, double beta[2], uint64_t first, uint64_t end, Factor* L,
                    FactorParameter& param, MatrixCommon& common, const RowKernel& kernel) {
    return runAttemptLoop(beta, L, param, false, [&] { return kernel(S, F, first, end, L, param, common); });
}

bool runMaskedRowAttempts(const CSCMatrix* S, const CSCMatrix* F, double beta[2], uint64_t first, uint64_t end,
                          const int32_t* mask, int32_t maskMark, const int32_t* rowOrder, Factor* L,
                          FactorParameter& param, MatrixCommon& common, const MaskedRowKernel& kernel) {
    int32_t runs = 0;
    const bool ok = runAttemptLoop(beta, L, param, false, [&] {
        ++runs;
        return kernel(S, F, first, end, mask, maskMark, rowOrder, L, param, common);
    });
    if (ok && runs == 1) {
        beta[0] = L->beta;
        beta[1] = L->betaApplied;
    }
    return ok;
}

bool rowFactorize(const CSCMatrix* S, const CSCMatrix* F, double beta[2], uint64_t first, uint64_t end, Factor* L,
                  FactorParameter& param, MatrixCommon& common) {
    if (!rowArgumentsOk(S, F, first, end, L)) return false;
    if (!prepareRowWork(S, L, common)) return false;
    RowKernel kernel;
    switch (S->xtype) {
        case 1:
            kernel = [](const CSCMatrix* s, const CSCMatrix*, uint64_t k1, uint64_t k2, Factor* f,
                        FactorParameter& p, MatrixCommon& c) {
                return rowFactorReal(s, RowRun{k1, k2, nullptr, 0, nullptr}, f, p, c);
            };
            break;
        case 2:
            kernel = [](const CSCMatrix* s, const CSCMatrix* g, uint64_t k1, uint64_t k2, Factor* f,
                        FactorParameter& p, MatrixCommon& c) {
                return rowFactorOther<2>(s, g, RowRun{k1, k2, nullptr, 0, nullptr}, f, p, c);
            };
            break;
        default:
            kernel = [](const CSCMatrix* s, const CSCMatrix* g, uint64_t k1, uint64_t k2, Factor* f,
                        FactorParameter& p, MatrixCommon& c) {
                return rowFactorOther<3>(s, g, RowRun{k1, k2, nullptr, 0, nullptr}, f, p, c);
            };
            break;
    }
    return runRowAttempts(S, F, beta, first, end, L, param, common, kernel);
}

bool rowFactorizeMasked(const CSCMatrix* S, const CSCMatrix* F, double beta[2], uint64_t first, uint64_t end,
                        const int32_t* mask, int32_t maskMark, const int32_t* rowOrder, Factor* L,
                        FactorParameter& param, MatrixCommon& common) {
    if (!mask && !rowOrder) return rowFactorize(S, F, beta, first, end, L, param, common);
    if (!rowArgumentsOk(S, F, first, end, L)) return false;
    if (!prepareRowWork(S, L, common)) return false;
    MaskedRowKernel kernel;
    auto masked = [](auto kind) {
        return [](const CSCMatrix* s, const CSCMatrix* g, uint64_t k1, uint64_t k2, const int32_t* m, int32_t mm,
                  const int32_t* order, Factor* f, FactorParameter& p, MatrixCommon& c) {
            return rowFactorOther<decltype(kind)::value>(s, g, RowRun{k1, k2, m, mm, order}, f, p, c);
        };
    };
    if (S->xtype == 1) kernel = masked(std::integral_constant<int32_t, 1>{});
    else if (S->xtype == 2) kernel = masked(std::integral_constant<int32_t, 2>{});
    else kernel = masked(std::integral_constant<int32_t, 3>{});
    return runMaskedRowAttempts(S, F, beta, first, end, mask, maskMark, rowOrder, L, param, common, kernel);
}

}  // namespace Tarvo::quarn
