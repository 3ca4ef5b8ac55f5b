// Pattern routines of simplicial factors: the pattern of a row of L (or of the solution of
// L x = b for a sparse b) found through L's elimination tree, and the pruning of a factor's
// pattern to the entries the matrix still needs.
#include <algorithm>

#include "sparse/core/FactorConversion.h"
#include "sparse/factor/Factorize.h"

namespace Tarvo::quarn {

namespace {

// The parent of column i in L's elimination tree: the row of its first entry below the
// diagonal, -1 when it has none.
inline int32_t treeParent(const Factor* L, int32_t i) { return L->colNz[i] >= 2 ? L->rowIndex[L->colPtr[i] + 1] : -1; }

bool numericSimplicial(const Factor* L) {
    return L && !L->isSuper && L->xtype >= 1 && L->xtype <= 3 && L->values && L->colPtr && L->colNz && L->rowIndex;
}

}  // namespace

bool rowLSubtree(const CSCMatrix* A, const int32_t* Fi, uint64_t fnz, uint64_t krow, const Factor* L, CSCMatrix* R,
                 MatrixCommon& common) {
    if (!A || !R || !numericSimplicial(L) || !A->colPtr || !A->rowIndex || !R->colPtr || !R->rowIndex) return false;
    const uint64_t n = L->n;
    if (isLowerStype(A->stype) || krow > n || A->nrow != n) return false;
    if (krow == n && (A->stype != 0 || A->ncol != 1)) return false;
    if (krow < n && A->stype == 0 && !Fi) return false;
    if (R->ncol != 1 || R->nrow != n || R->nzmax < n) return false;
    if (krow < n && A->stype != 0 && krow >= A->ncol) return false;
    if (!allocateWork(n, 0, 0, common)) return false;
    const int32_t mark = clearFlag(common);
    int32_t* flag = common.flag;
    if (krow < n) flag[krow] = mark;
    int32_t* Ri = R->rowIndex;
    uint64_t top = n;
    const int32_t limit = int32_t(krow);
    auto scanColumn = [&](uint64_t j) -> bool {
        if (j >= A->ncol) return false;
        for (int32_t p = A->colPtr[j]; p < A->columnEnd(j); ++p) {
            int32_t i = A->rowIndex[p];
            if (i < 0 || uint64_t(i) >= n) return false;
            if (i > limit) {
                if (A->sorted) break;
                continue;
            }
            // Walk up to a marked node or krow; the walk goes in front of the stack.
            uint64_t len = 0;
            for (; i != -1 && i < limit && flag[i] != mark; i = treeParent(L, i)) {
                Ri[len++] = i;
                flag[i] = mark;
            }
            while (len > 0) Ri[--top] = Ri[--len];
        }
        return true;
    };
    bool ok = true;
    if (krow == n) ok = scanColumn(0);
    else if (A->stype != 0) ok = scanColumn(krow);
    else
        for (uint64_t k = 0; k < fnz && ok; ++k) ok = Fi[k] >= 0 && scanColumn(uint64_t(Fi[k]));
    const uint64_t count = n - top;
    if (ok) std::copy(Ri + top, Ri + n, Ri);
    clearFlag(common);
    if (!ok) return false;
    R->colPtr[0] = 0;
    R->colPtr[1] = int32_t(count);
    if (R->colCount) R->colCount[0] = int32_t(count);
    R->sorted = false;
    return true;
}

bool lsolvePattern(const CSCMatrix* B, const Factor* L, CSCMatrix* R, MatrixCommon& common) {
    if (!B) return false;
    return rowLSubtree(B, nullptr, 0, B->nrow, L, R, common);
}

bool resymbolNoPerm(const CSCMatrix* S, const int32_t* fset, uint64_t fsize, bool pack, Factor* L,
                    MatrixCommon& common) {
    if (!S || S->xtype < 0 || S->xtype > 3 || !S->colPtr || !S->rowIndex) return false;
    if (!numericSimplicial(L) || isUpperStype(S->stype) || S->stype > 0 || L->n != S->nrow) return false;
    const uint64_t n = L->n, ncol = S->ncol;
    const bool symmetric = S->stype != 0;
    bool ok = true;
    const uint64_t iwork = addSizeChecked(multiplySizeChecked(2, n, ok), symmetric ? 0 : ncol, ok);
    if (!ok) {
        common.status = kStatusTooLarge;
        return false;
    }
    if (!allocateWork(n, iwork, 0, common)) return false;
    pack = pack && L->isMonotonic;
    int32_t* flag = common.flag;
    int32_t* children = common.iwork;      // n heads of the children lists
    int32_t* sibling = common.iwork + n;   // n links
    int32_t* headOf = common.head;         // unsymmetric: columns by smallest row (n + 1 heads)
    int32_t* link = common.iwork + 2 * n;  // unsymmetric: ncol links
    std::fill(children, children + n, -1);
    if (!symmetric) {
        // Each column of S in the list of its smallest row index.
        auto linkColumn = [&](int32_t j) {
            int32_t smallest = int32_t(n);
            for (int32_t p = S->colPtr[j]; p < S->columnEnd(uint64_t(j)); ++p) smallest = std::min(smallest, S->rowIndex[p]);
            if (smallest < int32_t(n)) {
                link[j] = headOf[smallest];
                headOf[smallest] = j;
            }
        };
        if (fset) {
            std::vector<uint8_t> seen(ncol, 0);
            for (uint64_t k = 0; k < fsize; ++k) {
                const int32_t j = fset[k];
                if (j < 0 || uint64_t(j) >= ncol || seen[size_t(j)]) {
                    for (uint64_t r = 0; r <= n; ++r) headOf[r] = -1;
                    return false;
                }
                seen[size_t(j)] = 1;
                linkColumn(j);
            }
        } else {
            for (uint64_t j = 0; j < ncol; ++j) linkColumn(int32_t(j));
        }
    }
    double* Lx = static_cast<double*>(L->values);
    const uint64_t per = L->xtype == 2 ? 2 : 1;
    int64_t dest = 0;
    for (uint64_t k = 0; k < n; ++k) {
        const int32_t mark = clearFlag(common);
        auto markBelow = [&](int32_t row) {
            if (uint64_t(row) > k) flag[row] = mark;
        };
        if (symmetric) {
            for (int32_t p = S->colPtr[k]; p < S->columnEnd(k); ++p) markBelow(S->rowIndex[p]);
        } else {
            for (int32_t j = headOf[k]; j != -1; j = link[j])
                for (int32_t p = S->colPtr[j]; p < S->columnEnd(uint64_t(j)); ++p) markBelow(S->rowIndex[p]);
            headOf[k] = -1;
        }
        for (int32_t c = children[k]; c != -1; c = sibling[c])
            for (int32_t p = L->colPtr[c] + 1; p < L->colPtr[c] + L->colNz[c]; ++p) markBelow(L->rowIndex[p]);
        // Keep the diagonal and the marked rows, moved down to dest when packing.
        const int32_t start = L->colPtr[k], end = start + L->colNz[k];
        const int64_t to = pack ? dest : start;
        int64_t q = to + 1;
        if (pack) {
            L->rowIndex[to] = L->rowIndex[start];
            for (uint64_t v = 0; v < per; ++v) Lx[per * to + v] = Lx[per * start + v];
            if (L->xtype == 3) L->imagValues[to] = L->imagValues[start];
        }
        for (int32_t p = start + 1; p < end; ++p) {
            const int32_t row = L->rowIndex[p];
            if (flag[row] != mark) continue;
            L->rowIndex[q] = row;
            for (uint64_t v = 0; v < per; ++v) Lx[per * q + v] = Lx[per * p + v];
            if (L->xtype == 3) L->imagValues[q] = L->imagValues[p];
            ++q;
        }
        L->colPtr[k] = int32_t(to);
        L->colNz[k] = int32_t(q - to);
        if (pack) dest = q;
        if (L->colNz[k] > 1) {
            const int32_t parent = L->rowIndex[to + 1];
            sibling[k] = children[parent];
            children[parent] = int32_t(k);
        }
    }
    clearFlag(common);
    if (pack) {
        L->colPtr[n] = int32_t(dest);
        return reallocateFactor(uint64_t(std::max<int64_t>(dest, 1)), L, common);
    }
    return true;
}

}  // namespace Tarvo::quarn
