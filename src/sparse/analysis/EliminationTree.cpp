// The analysis of one candidate ordering: permuted patterns, elimination tree, postorder and
// the row and column counts of the factor (Gilbert, Ng and Peyton, with the skeleton matrix
// and least-common-ancestor technique).
#include <algorithm>

#include "sparse/analysis/Analysis.h"
#include "sparse/core/SparseDetail.h"
#include "sparse/core/Transpose.h"

namespace Tarvo::quarn {

namespace {

bool validKind(const CSCMatrix* A) {
    return A && A->xtype >= 0 && A->xtype <= 3 && detail::hasValidValues(A);
}

// Climbs from k towards the root of its current subtree, compressing the path onto j; a
// node reached without an ancestor gets j as its parent.
void climb(int32_t k, int32_t j, int32_t* Ancestor, int32_t* Parent) {
    while (true) {
        const int32_t a = Ancestor[k];
        if (a == j) return;
        Ancestor[k] = j;
        if (a == -1) {
            Parent[k] = j;
            return;
        }
        k = a;
    }
}

}  // namespace

bool permuteForAnalysis(const CSCMatrix* A, int32_t ordering, const int32_t* Perm, const int32_t* columnSubset,
                        uint64_t subsetSize, bool withCounts, CSCMatrix** A1, CSCMatrix** A2, const CSCMatrix** S,
                        const CSCMatrix** F, MatrixCommon& common) {
    *A1 = *A2 = nullptr;
    *S = *F = nullptr;
    if (!A) return false;
    common.status = kStatusOk;
    const bool natural = ordering == ORDERING_NATURAL;
    bool needS = true, needF = withCounts;
    if (isLowerStype(A->stype)) {
        if (natural) {
            *A2 = transposeSparse(A, 0, common);
            *S = *A2;
            *F = A;
        } else {
            *A2 = transposePermuted(A, 0, Perm, nullptr, 0, common);
            *S = *A2;
            if (withCounts && *A2) *F = *A1 = transposeSparse(*A2, 0, common);
        }
    } else if (isUpperStype(A->stype)) {
        if (natural) {
            if (withCounts) *F = *A1 = transposePermuted(A, 0, nullptr, columnSubset, subsetSize, common);
            *S = A;
        } else {
            needF = true;
            *F = *A1 = transposePermuted(A, 0, Perm, nullptr, 0, common);
            if (*A1) *S = *A2 = transposeSparse(*A1, 0, common);
        }
    } else {
        needF = true;
        *F = *A1 = transposePermuted(A, 0, natural ? nullptr : Perm, columnSubset, subsetSize, common);
        if (natural) {
            *S = A;
        } else {
            needS = withCounts;
            if (withCounts && *A1) *S = *A2 = transposeSparse(*A1, 0, common);
        }
    }
    return common.status == kStatusOk && (!needS || *S) && (!needF || *F);
}

bool analyzeOrdering(const CSCMatrix* A, int32_t ordering, const int32_t* Perm, const int32_t* columnSubset,
                     uint64_t subsetSize, int32_t* Parent, int32_t* Post, int32_t* ColCount, int32_t* First,
                     int32_t* Level, MatrixCommon& common) {
    if (!A) return false;
    CSCMatrix *A1 = nullptr, *A2 = nullptr;
    const CSCMatrix *S = nullptr, *F = nullptr;
    bool ok = permuteForAnalysis(A, ordering, Perm, columnSubset, subsetSize, ColCount != nullptr, &A1, &A2, &S,
                                 &F, common);
    const uint64_t n = A->nrow;
    if (ok) ok = eliminationTree(A->stype != 0 ? S : F, Parent, common);
    if (ok) ok = postorderTree(Parent, n, nullptr, Post, common) == int32_t(n);
    if (ok && ColCount)
        ok = rowColCounts(A->stype != 0 ? F : S, columnSubset, subsetSize, Parent, Post, nullptr, ColCount, First,
                          Level, common);
    if (!ok && common.status == kStatusOk) common.status = kStatusInvalid;
    const int32_t status = common.status;
    freeSparse(&A1, common);
    freeSparse(&A2, common);
    common.status = status;
    return ok;
}

bool eliminationTree(const CSCMatrix* A, int32_t* Parent, MatrixCommon& common) {
    if (!validKind(A) || !Parent) return false;
    common.status = kStatusOk;
    const bool upper = isUpperStype(A->stype);
    if (!upper && A->stype != 0) return false;
    const int64_t nrow = int64_t(A->nrow), ncol = int64_t(A->ncol);
    if (upper && nrow != ncol) return false;
    bool ok = true;
    const uint64_t work = addSizeChecked(uint64_t(nrow), upper ? 0 : uint64_t(ncol), ok);
    if (!ok) {
        common.status = kStatusTooLarge;
        return false;
    }
    if (!allocateWork(0, work, 0, common)) return false;
    int32_t* Ancestor = common.iwork;
    int32_t* Prev = common.iwork + ncol;
    std::fill(Parent, Parent + ncol, -1);
    std::fill(Ancestor, Ancestor + ncol, -1);
    if (upper) {
        for (int64_t j = 0; j < ncol; ++j)
            for (int64_t p = A->colPtr[j]; p < A->columnEnd(uint64_t(j)); ++p) {
                const int64_t i = A->rowIndex[p];
                if (i < 0 || i >= nrow) return false;
                if (i < j) climb(int32_t(i), int32_t(j), Ancestor, Parent);
            }
        return true;
    }
    std::fill(Prev, Prev + nrow, -1);
    for (int64_t j = 0; j < ncol; ++j)
        for (int64_t p = A->colPtr[j]; p < A->columnEnd(uint64_t(j)); ++p) {
            const int64_t i = A->rowIndex[p];
            if (i < 0 || i >= nrow) return false;
            if (Prev[i] != -1) climb(Prev[i], int32_t(j), Ancestor, Parent);
            Prev[i] = int32_t(j);
        }
    return true;
}

int32_t postorderTree(const int32_t* Parent, uint64_t n, const int32_t* weight, int32_t* Post,
                      MatrixCommon& common) {
    if (!Parent || !Post) return -1;
    common.status = kStatusOk;
    bool ok = true;
    const uint64_t work = multiplySizeChecked(2, n, ok);
    if (!ok || n > kMaxEntries || !allocateWork(n, work, 0, common)) return -1;
    const int64_t count = int64_t(n);
    int32_t* Head = common.head;            // child lists, -1 between uses
    int32_t* Next = common.iwork;
    int32_t* Stack = common.iwork + count;  // first the weight buckets, then the search stack
    auto inRange = [count](int32_t p) { return p >= 0 && p < count; };
    if (!weight) {
        for (int64_t j = count - 1; j >= 0; --j) {
            const int32_t p = Parent[j];
            if (!inRange(p)) continue;
            Next[j] = Head[p];
            Head[p] = int32_t(j);
        }
    } else {
        int32_t* Bucket = Stack;
        std::fill(Bucket, Bucket + count, -1);
        for (int64_t j = 0; j < count; ++j) {
            if (!inRange(Parent[j])) continue;
            const int64_t w = std::clamp<int64_t>(weight[j], 0, count - 1);
            Next[j] = Bucket[w];
            Bucket[w] = int32_t(j);
        }
        for (int64_t w = count - 1; w >= 0; --w) {
            for (int32_t j = Bucket[w]; j != -1;) {
                const int32_t following = Next[j];
                const int32_t p = Parent[j];
                Next[j] = Head[p];
                Head[p] = j;
                j = following;
            }
        }
    }
    int32_t numbered = 0;
    for (int64_t root = 0; root < count; ++root) {
        if (Parent[root] != -1) continue;
        int64_t top = 0;
        Stack[0] = int32_t(root);
        while (top >= 0) {
            const int32_t p = Stack[top];
            const int32_t child = Head[p];
            if (child == -1) {
                --top;
                Post[numbered++] = p;
            } else {
                Head[p] = Next[child];
                Stack[++top] = child;
            }
        }
    }
    std::fill(Head, Head + count, -1);
    return numbered;
}

bool rowColCounts(const CSCMatrix* A, const int32_t* columnSubset, uint64_t subsetSize, const int32_t* Parent,
                  const int32_t* Post, int32_t* RowCount, int32_t* ColCount, int32_t* First, int32_t* Level,
                  MatrixCommon& common) {
    if (!validKind(A) || !Parent || !Post || !ColCount || !First || !Level) return false;
    if (isUpperStype(A->stype)) return false;
    common.status = kStatusOk;
    const bool symmetric = A->stype != 0;
    const int64_t n = int64_t(A->nrow), ncol = int64_t(A->ncol);
    if (symmetric && n != ncol) return false;
    bool ok = true;
    uint64_t work = multiplySizeChecked(2, uint64_t(n), ok);
    work = addSizeChecked(work, symmetric ? 0 : uint64_t(ncol), ok);
    if (!ok) {
        common.status = kStatusTooLarge;
        return false;
    }
    if (!allocateWork(uint64_t(n), work, 0, common)) return false;
    int32_t* Ancestor = common.iwork;         // the sets of the least-common-ancestor search
    int32_t* MaxFirst = common.iwork + n;     // largest First of a leaf seen per row subtree
    int32_t* ColumnNext = common.iwork + 2 * n;  // unsymmetric: column lists by first row
    int32_t* PrevLeaf = common.flag;          // previous leaf of each row subtree
    int32_t* ListHead = common.head;          // unsymmetric: list of columns per postorder position

    // The tree must be an elimination forest over 0..n-1 (every parent above its child) and
    // Post a numbering of its nodes.
    for (int64_t j = 0; j < n; ++j)
        if ((Parent[j] != -1 && (Parent[j] <= j || Parent[j] >= n)) || Post[j] < 0 || Post[j] >= n) return false;

    std::fill(First, First + n, -1);
    for (int64_t k = 0; k < n; ++k)
        for (int32_t j = Post[k]; j != -1 && First[j] == -1; j = Parent[j]) First[j] = int32_t(k);
    for (int64_t k = n - 1; k >= 0; --k) {
        const int32_t j = Post[k], p = Parent[j];
        Level[j] = p == -1 ? 0 : Level[p] + 1;
    }
    for (int64_t k = 0; k < n; ++k) {
        const int32_t j = Post[k];
        ColCount[j] = First[j] == k ? 1 : 0;  // 1 for a leaf of the tree
    }
    std::fill(PrevLeaf, PrevLeaf + n, -1);
    std::fill(MaxFirst, MaxFirst + n, -1);
    if (RowCount) std::fill(RowCount, RowCount + n, 1);

    // Restores the workspace invariants (marks and list heads) on every way out.
    auto finish = [&](bool result) {
        common.mark = -1;
        clearFlag(common);
        std::fill(ListHead, ListHead + n, -1);
        return result;
    };

    const int64_t columns = symmetric ? 0 : columnSubset ? int64_t(std::min<uint64_t>(subsetSize, kMaxEntries)) : ncol;
    if (!symmetric) {
        // Each column of the subset is a clique of its rows: it is listed at the first of its
        // rows in postorder.
        int32_t* InvPost = Ancestor;
        for (int64_t k = 0; k < n; ++k) InvPost[Post[k]] = int32_t(k);
        std::fill(ColumnNext, ColumnNext + ncol, -2);
        for (int64_t t = 0; t < columns; ++t) {
            const int64_t c = columnSubset ? columnSubset[t] : t;
            if (c < 0 || c >= ncol || ColumnNext[c] != -2) return finish(false);
            int64_t k = n;
            for (int64_t p = A->colPtr[c]; p < A->columnEnd(uint64_t(c)); ++p) {
                const int64_t i = A->rowIndex[p];
                if (i < 0 || i >= n) return finish(false);
                k = std::min<int64_t>(k, InvPost[i]);
            }
            ColumnNext[c] = -1;
            if (k < n) {
                ColumnNext[c] = ListHead[k];
                ListHead[k] = int32_t(c);
            }
        }
    }
    for (int64_t i = 0; i < n; ++i) Ancestor[i] = int32_t(i);

    int64_t below = 0;
    // The edge (i, j) of the skeleton search: j is a leaf of the row subtree of i when its
    // first descendant comes after that of the previous leaf.
    auto edge = [&](int64_t i, int32_t j) {
        if (i <= j || First[j] <= MaxFirst[i]) return;
        MaxFirst[i] = First[j];
        const int32_t previous = PrevLeaf[i];
        PrevLeaf[i] = j;
        ColCount[j] += 1;
        if (previous == -1) {
            if (RowCount) RowCount[i] += Level[j] - Level[i];
            return;
        }
        int32_t q = previous;
        while (q != Ancestor[q]) q = Ancestor[q];
        for (int32_t s = previous; s != q;) {
            const int32_t up = Ancestor[s];
            Ancestor[s] = q;
            s = up;
        }
        ColCount[q] -= 1;
        if (RowCount) RowCount[i] += Level[j] - Level[q];
    };
    for (int64_t k = 0; k < n; ++k) {
        const int32_t j = Post[k];
        if (Parent[j] != -1) ColCount[Parent[j]] -= 1;
        if (symmetric) {
            for (int64_t p = A->colPtr[j]; p < A->columnEnd(uint64_t(j)); ++p) {
                const int64_t i = A->rowIndex[p];
                if (i < 0 || i >= n) return finish(false);
                if (i <= j) continue;
                ++below;
                edge(i, j);
            }
        } else {
            for (int32_t c = ListHead[k]; c != -1; c = ColumnNext[c])
                for (int64_t p = A->colPtr[c]; p < A->columnEnd(uint64_t(c)); ++p) edge(A->rowIndex[p], j);
        }
        if (Parent[j] != -1) Ancestor[j] = Parent[j];
    }
    double nnz = 0, flops = 0;
    for (int64_t k = 0; k < n; ++k) {
        const int32_t j = Post[k];
        if (Parent[j] != -1) ColCount[Parent[j]] += ColCount[j];
    }
    for (int64_t j = 0; j < n; ++j) {
        nnz += ColCount[j];
        flops += double(ColCount[j]) * double(ColCount[j]);
    }
    common.factorNnz = nnz;
    common.flopCount = flops;
    if (symmetric) common.matrixNnz = double(n) + double(below);
    return finish(true);
}

}  // namespace Tarvo::quarn
