// Quasi-definite supernode splitting: the numeric factorisation treats a supernode whose
// diagonal entries are all negative as definite after scaling it by -1, so supernodes must
// have columns of one sign. Columns are first ordered inside their supernodes, negatives
// first, and every supernode that still holds both signs is cut at its first sign change.
#include <algorithm>
#include <cmath>
#include <new>
#include <utility>
#include <vector>

#include "sparse/analysis/Analysis.h"

namespace Tarvo::quarn {

namespace {

// Columns of fewer supernodal columns than this are reordered on the calling thread.
constexpr uint64_t kParallelColumns = 20000;

// The sign key of a column: its matrix diagonal, with NaN counted as 0 so that the key
// order stays a strict weak order (and a NaN diagonal is neither positive nor negative).
double signKey(const CSCMatrix* A, int32_t column) {
    const double d = CSCMatrix::diagonalEntry(A, uint64_t(column));
    return std::isnan(d) ? 0.0 : d;
}

// a before b: negatives first, most negative first; then the non-negatives from the largest
// down, zeros last.
bool keyBefore(double a, double b) { return (a < 0 && a < b) || (a >= 0 && b >= 0 && a > b); }

}  // namespace

bool Factor::sortColumnsBySign(const CSCMatrix* A) {
    if (!A || !isSuper || !superCol) return false;
    std::vector<std::pair<double, int32_t>> pairs;
    std::vector<int32_t> q;
    try {
        pairs.resize(n);
        q.resize(n);
    } catch (const std::bad_alloc&) {
        return false;
    }
    const int64_t supernodes = int64_t(nsuper);
    const bool parallel = n >= kParallelColumns;
#pragma omp parallel for schedule(static) if (parallel)
    for (int64_t s = 0; s < supernodes; ++s) {
        const int32_t k1 = superCol[s], k2 = superCol[s + 1];
        for (int32_t i = k1; i < k2; ++i) pairs[uint64_t(i)] = {signKey(A, perm[i]), i};
        std::sort(pairs.begin() + k1, pairs.begin() + k2,
                  [](const auto& a, const auto& b) { return keyBefore(a.first, b.first); });
    }
    const int64_t count = int64_t(n);
#pragma omp parallel for schedule(static) if (parallel)
    for (int64_t i = 0; i < count; ++i) q[uint64_t(i)] = pairs[uint64_t(i)].second;
    return permuteWithinSupernodes(q.data());
}

bool Factor::permuteWithinSupernodes(const int32_t* q) {
    if (!q || !superCol) return false;
    std::vector<int32_t> newPerm, inv;
    try {
        newPerm.resize(n);
        inv.resize(n);
    } catch (const std::bad_alloc&) {
        return false;
    }
    const int64_t count = int64_t(n), supernodes = int64_t(nsuper);
    const int64_t entries = superRowPtr[nsuper];
    const bool parallel = n >= kParallelColumns;
#pragma omp parallel for schedule(static) if (parallel)
    for (int64_t i = 0; i < count; ++i) newPerm[uint64_t(i)] = perm[q[i]];
#pragma omp parallel for schedule(static) if (parallel)
    for (int64_t i = 0; i < count; ++i) perm[i] = newPerm[uint64_t(i)];
#pragma omp parallel for schedule(static) if (parallel)
    for (int64_t i = 0; i < count; ++i) inv[uint64_t(q[i])] = int32_t(i);
#pragma omp parallel for schedule(static) if (parallel)
    for (int64_t p = 0; p < entries; ++p) superRowIndex[p] = inv[uint64_t(superRowIndex[p])];
#pragma omp parallel for schedule(static) if (parallel)
    for (int64_t s = 0; s < supernodes; ++s) std::sort(superRowIndex + superRowPtr[s], superRowIndex + superRowPtr[s + 1]);
    return true;
}

bool splitQuasiDefinite(const CSCMatrix* A, Factor* L, MatrixCommon& common) {
    if (!A || !L || !L->isSuper || !L->superCol || L->n != A->ncol) return false;
    common.status = kStatusOk;
    if (!L->sortColumnsBySign(A)) {
        common.status = kStatusOutOfMemory;
        return false;
    }
    const int64_t nsuper = int64_t(L->nsuper);
    // The first column of supernode s at which both signs have been seen, or -1.
    auto splitColumn = [&](int64_t s) -> int64_t {
        bool positive = false, negative = false;
        for (int64_t t = L->superCol[s]; t < L->superCol[s + 1]; ++t) {
            const double d = signKey(A, L->perm[t]);
            positive = positive || d > 0;
            negative = negative || d < 0;
            if (positive && negative) return t;
        }
        return -1;
    };

    int64_t newNsuper = nsuper, newSsize = L->superRowPtr[nsuper];
    uint64_t maxesize = L->maxesize, maxcsize = L->maxcsize;
    for (int64_t s = 0; s < nsuper; ++s) {
        const int64_t t = splitColumn(s);
        if (t < 0) continue;
        const int64_t r = L->superRowPtr[s + 1] - L->superRowPtr[s];
        const int64_t c1 = t - L->superCol[s], c2 = L->superCol[s + 1] - t, m = r - c1;
        newNsuper += 1;
        newSsize += m;
        maxesize = std::max<uint64_t>(maxesize, uint64_t(m));
        maxcsize = std::max<uint64_t>({maxcsize, uint64_t(c1 * c2), uint64_t(m * c2)});
    }

    if (newNsuper > nsuper) {
        const uint64_t ns = uint64_t(newNsuper) + 1, ss = uint64_t(std::max<int64_t>(newSsize, 1));
        auto* superCol = static_cast<int32_t*>(allocateTracked(ns, sizeof(int32_t), common));
        auto* superRowPtr = static_cast<int32_t*>(allocateTracked(ns, sizeof(int32_t), common));
        auto* superValPtr = static_cast<int32_t*>(allocateTracked(ns, sizeof(int32_t), common));
        auto* superRowIndex = static_cast<int32_t*>(allocateTracked(ss, sizeof(int32_t), common));
        if (!superCol || !superRowPtr || !superValPtr || !superRowIndex) {
            const int32_t failure = common.status;
            freeTracked(ns, sizeof(int32_t), superCol, common);
            freeTracked(ns, sizeof(int32_t), superRowPtr, common);
            freeTracked(ns, sizeof(int32_t), superValPtr, common);
            freeTracked(ss, sizeof(int32_t), superRowIndex, common);
            common.status = failure;
            return false;
        }
        int64_t out = 0, g = 0, v = 0;
        for (int64_t s = 0; s < nsuper; ++s) {
            const int64_t k1 = L->superCol[s], k2 = L->superCol[s + 1];
            const int64_t psi = L->superRowPtr[s], r = L->superRowPtr[s + 1] - psi;
            const int64_t t = splitColumn(s);
            superCol[out] = int32_t(k1);
            superRowPtr[out] = int32_t(g);
            superValPtr[out] = int32_t(v);
            ++out;
            std::copy(L->superRowIndex + psi, L->superRowIndex + psi + r, superRowIndex + g);
            if (t < 0) {
                g += r;
                v += r * (k2 - k1);
                continue;
            }
            const int64_t c1 = t - k1, c2 = k2 - t;
            superCol[out] = int32_t(t);
            superRowPtr[out] = int32_t(g + r);
            superValPtr[out] = int32_t(v + r * c1);
            ++out;
            std::copy(L->superRowIndex + psi + c1, L->superRowIndex + psi + r, superRowIndex + g + r);
            g += r + (r - c1);
            v += r * c1 + (r - c1) * c2;
        }
        superCol[out] = int32_t(L->n);
        superRowPtr[out] = int32_t(g);
        superValPtr[out] = int32_t(v);
        if (uint64_t(v) < L->xsize) {
            if (L->values) {
                uint64_t length = L->xsize;
                L->values = reallocateTracked(uint64_t(std::max<int64_t>(v, 1)), valueEntryBytes(L->xtype), L->values,
                                              length, common);
            }
            L->xsize = uint64_t(v);
        }
        const uint64_t oldNs = L->nsuper + 1, oldSs = std::max<uint64_t>(L->ssize, 1);
        freeTracked(oldNs, sizeof(int32_t), L->superCol, common);
        freeTracked(oldNs, sizeof(int32_t), L->superRowPtr, common);
        freeTracked(oldNs, sizeof(int32_t), L->superValPtr, common);
        freeTracked(oldSs, sizeof(int32_t), L->superRowIndex, common);
        L->superCol = superCol;
        L->superRowPtr = superRowPtr;
        L->superValPtr = superValPtr;
        L->superRowIndex = superRowIndex;
        L->nsuper = uint64_t(newNsuper);
        L->ssize = ss;
        L->maxesize = maxesize;
        L->maxcsize = maxcsize;
    }
    L->widthScore = supernodeWidthScore(*L);
    int64_t largest = 0;
    for (uint64_t s = 0; s < L->nsuper; ++s) largest = std::max<int64_t>(largest, L->superValPtr[s + 1] - L->superValPtr[s]);
    L->blockWorkSize = uint64_t(largest);
    return true;
}

}  // namespace Tarvo::quarn
