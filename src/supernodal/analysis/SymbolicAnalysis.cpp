#include "supernodal/analysis/SymbolicAnalysis.h"

#include "supernodal/analysis/AnalysisSteps.h"

namespace Tarvo::Kolm {

namespace {

bool columnEmpty(Arr1<const int32_t> colptr, int32_t c) { return colptr[c] == colptr[c + 1]; }

// Liu's algorithm with full path compression: parent(i) is the parent position of i, n+1
// for a root.
void elimination_tree(int32_t n, Arr1<const int32_t> colptr, Arr1<const int32_t> rowind,
                      Arr1<const int32_t> perm, Arr1<const int32_t> iperm, Arr1<int32_t> parent,
                      Arr1<int32_t> ancestor) {
    for (int32_t i = 1; i <= n; ++i) ancestor[i] = n + 1;
    for (int32_t i = 1; i <= n; ++i) {
        const int32_t c = iperm[i];
        for (int32_t k = colptr[c]; k < colptr[c + 1]; ++k) {
            int32_t h = perm[rowind[k]];
            if (h >= i) continue;
            while (ancestor[h] < i) {
                const int32_t t = ancestor[h];
                ancestor[h] = i;
                h = t;
            }
            if (ancestor[h] != i) {
                parent[h] = i;
                ancestor[h] = i;
            }
        }
        parent[i] = n + 1;
    }
    parent[n + 1] = n + 1;
}

// Depth-first postorder from the virtual root, children in ascending order; the roots of
// empty columns are visited first and so take the highest labels. Relabels iperm, perm
// and parent; returns the number of non-empty columns.
int32_t postorder_tree(int32_t n, Arr1<const int32_t> colptr, Arr1<int32_t> perm,
                       Arr1<int32_t> iperm, Arr1<int32_t> parent, Arr1<int32_t> head,
                       Arr1<int32_t> next, Arr1<int32_t> stack, Arr1<int32_t> label,
                       Arr1<int32_t> scratch, Arr1<int32_t> code) {
    for (int32_t i = 1; i <= n + 1; ++i) head[i] = 0;
    for (int32_t i = n; i >= 1; --i) {
        next[i] = head[parent[i]];
        head[parent[i]] = i;
    }
    int32_t nNonempty = n;
    int32_t top = 0, nextLabel = n + 1;
    stack[++top] = n + 1;
    while (top > 0) {
        const int32_t x = stack[top--];
        label[x] = nextLabel--;
        if (x == n + 1) {
            for (int32_t c = head[x]; c != 0; c = next[c])
                if (!columnEmpty(colptr, iperm[c])) stack[++top] = c;
            for (int32_t c = head[x]; c != 0; c = next[c])
                if (columnEmpty(colptr, iperm[c])) {
                    stack[++top] = c;
                    --nNonempty;
                }
        } else {
            for (int32_t c = head[x]; c != 0; c = next[c]) stack[++top] = c;
        }
    }
    for (int32_t k = 1; k <= n; ++k) scratch[label[k]] = iperm[k];
    for (int32_t k = 1; k <= n; ++k) {
        iperm[k] = scratch[k];
        perm[iperm[k]] = k;
    }
    if (code) {
        for (int32_t k = 1; k <= n; ++k) scratch[label[k]] = code[k];
        for (int32_t k = 1; k <= n; ++k) code[k] = scratch[k];
    }
    for (int32_t k = 1; k <= n; ++k) scratch[label[k]] = label[parent[k]];
    for (int32_t k = 1; k <= n; ++k) parent[k] = scratch[k];
    parent[n + 1] = n + 1;
    return nNonempty;
}

// Column counts of L by the row-subtree method on the postordered tree.
void column_counts(int32_t n, Arr1<const int32_t> colptr, Arr1<const int32_t> rowind,
                   Arr1<const int32_t> perm, Arr1<const int32_t> iperm,
                   Arr1<const int32_t> parent, Arr1<int32_t> colcount, Arr1<int32_t> first,
                   Arr1<int32_t> prevnbr, Arr1<int32_t> prevleaf, Arr1<int32_t> setparent,
                   Arr1<const int32_t> weight) {
    auto w = [&](int32_t i) { return weight ? weight[i] : 1; };
    for (int32_t j = 1; j <= n + 1; ++j) first[j] = j;
    for (int32_t i = 1; i <= n; ++i) {
        const int32_t p = parent[i];
        if (first[i] < first[p]) first[p] = first[i];
        colcount[i] = first[i] == i ? w(i) : 0;
    }
    colcount[n + 1] = 0;
    for (int32_t j = 1; j <= n + 1; ++j) prevnbr[j] = prevleaf[j] = setparent[j] = 0;
    for (int32_t i = 1; i <= n; ++i) {
        const int32_t c = iperm[i];
        for (int32_t k = colptr[c]; k < colptr[c + 1]; ++k) {
            const int32_t j = perm[rowind[k]];
            if (j <= i) continue;
            if (prevnbr[j] < first[i]) {
                colcount[i] += w(j);
                if (prevleaf[j] != 0) {
                    // Root of prevleaf's set, with path halving.
                    int32_t q = prevleaf[j];
                    while (setparent[q] != 0) {
                        const int32_t up = setparent[q];
                        if (setparent[up] != 0) setparent[q] = setparent[up];
                        q = up;
                    }
                    colcount[q] -= w(j);
                }
                prevleaf[j] = i;
            }
            prevnbr[j] = i;
        }
        setparent[i] = parent[i];
        colcount[parent[i]] += colcount[i] - w(i);
    }
}

// The analysis of one graph: tree, postorder, counts, supernodes, renumbering, row lists.
void analyze_graph(int32_t n, Arr1<const int32_t> colptr, Arr1<const int32_t> rowind,
                   Arr1<int32_t> perm, Arr1<int32_t> iperm, int32_t& nsuper,
                   KArray<int32_t>& xsuper, KArray<int32_t>& sparent, KArray<int64_t>& xlindx,
                   KArray<int32_t>& lindx, const ANA_OPTIONS_STRUCT& anaopt, int32_t& info,
                   int32_t& st, Arr1<const int32_t> nodeWeight = {}, Arr1<int32_t> code = {}) {
    KArray<int32_t> parent, colcount, a1, a2, a3, a4, a5, weight, xnode;
    if ((st = parent.allocate(n + 1)) || (st = colcount.allocate(n + 1)) ||
        (st = a1.allocate(n + 1)) || (st = a2.allocate(n + 1)) || (st = a3.allocate(n + 1)) ||
        (st = a4.allocate(n + 1)) || (st = a5.allocate(n + 1))) {
        info = -1;
        return;
    }
    elimination_tree(n, colptr, rowind, perm, iperm, parent.at(1), a1.at(1));
    const int32_t nNonempty = postorder_tree(n, colptr, perm, iperm, parent.at(1), a1.at(1),
                                             a2.at(1), a3.at(1), a4.at(1), a5.at(1), code);
    if (nNonempty < n) {
        if (isTrue(anaopt.empty_col_error)) {
            info = -2;
            return;
        }
        info += 1;
    }
    // Node weights by position.
    if (nodeWeight) {
        if ((st = weight.allocate(n)) || (st = xnode.allocate(int64_t(n) + 1))) {
            info = -1;
            return;
        }
        for (int32_t i = 1; i <= n; ++i) weight[i] = nodeWeight[iperm[i]];
    }
    Arr1<const int32_t> w = nodeWeight ? Arr1<const int32_t>(weight.at(1)) : Arr1<const int32_t>();
    column_counts(n, colptr, rowind, perm, iperm, parent.at(1), colcount.at(1), a1.at(1),
                  a2.at(1), a3.at(1), a4.at(1), w);

    KArray<int32_t> rowcount, newpos;
    if ((st = xsuper.allocate(n + 1)) || (st = sparent.allocate(n)) ||
        (st = rowcount.allocate(n)) || (st = newpos.allocate(n))) {
        info = -1;
        return;
    }
    find_supernodes(n, nNonempty, parent.at(1), colcount.at(1), newpos.at(1), nsuper,
                    xsuper.at(1), sparent.at(1), rowcount.at(1), anaopt, info, st, w, code);
    if (info < 0) return;

    // New positions: iperm and the block codes move with them, perm is rebuilt as the
    // inverse of iperm.
    Arr1<int32_t> moved = a1.at(1);
    for (int32_t k = 1; k <= n; ++k) moved[newpos[k]] = iperm[k];
    for (int32_t k = 1; k <= n; ++k) {
        iperm[k] = moved[k];
        perm[iperm[k]] = k;
    }
    if (code) {
        for (int32_t k = 1; k <= n; ++k) moved[newpos[k]] = code[k];
        for (int32_t k = 1; k <= n; ++k) code[k] = moved[k];
    }
    // Expanded positions of a weighted graph: position q stands for xnode(q)..xnode(q+1)-1.
    if (nodeWeight) {
        xnode[1] = 1;
        for (int32_t q = 1; q <= n; ++q) xnode[q + 1] = xnode[q] + nodeWeight[iperm[q]];
    }

    if ((st = xlindx.allocate(nsuper + 1))) {
        info = -1;
        return;
    }
    int64_t total = 0;
    for (int32_t s = 1; s <= nsuper; ++s) total += rowcount[s];
    if ((st = lindx.allocate(total))) {
        info = -1;
        return;
    }
    xlindx[1] = 1;
    build_row_lists(n, colptr, rowind, perm, iperm, nsuper, xsuper.at(1), sparent.at(1),
                    rowcount.at(1), xlindx.at(1), lindx.at(1), anaopt, info, st,
                    nodeWeight ? Arr1<const int32_t>(xnode.at(1)) : Arr1<const int32_t>());
}

// The compressed path: groups indistinguishable columns and, when that removes more than
// a third of the nodes, analyses the weighted graph and expands the result (done = true).
// Otherwise leaves the grouped order in perm/iperm for the uncompressed analysis. False
// when the analysis must stop (info set).
bool analyzeCompressed(int32_t n, Arr1<const int32_t> colptr, Arr1<const int32_t> rowind,
                       Arr1<int32_t> perm, Arr1<int32_t> iperm, int32_t& nsuper,
                       KArray<int32_t>& xsuper, KArray<int32_t>& sparent, KArray<int64_t>& xlindx,
                       KArray<int32_t>& lindx, const ANA_OPTIONS_STRUCT& anaopt, int32_t& info,
                       int32_t& st, bool& done) {
    done = false;
    KArray<int32_t> svarSize;
    if ((st = svarSize.allocate(n))) {
        info = -1;
        return false;
    }
    int32_t nNonempty = n, nsv = 0;
    if ((st = find_supervariables(n, nNonempty, colptr, rowind, perm, iperm, nsv, svarSize.at(1)))) {
        info = -1;
        return false;
    }
    const bool empties = nNonempty < n;
    if (empties && isTrue(anaopt.empty_col_error)) {
        info = -2;
        return false;
    }
    // Too little gain: the uncompressed analysis (which reports the empty columns itself).
    if (3 * int64_t(nsv) >= 2 * int64_t(n)) return true;
    if (empties) info += 1;
    int64_t capacity = 0;
    for (int32_t k = 1, p = 1; k <= nsv; p += svarSize[k], ++k) {
        const int32_t rep = iperm[p];
        capacity += colptr[rep + 1] - colptr[rep];
    }
    KArray<int32_t> colptrC, rowindC, permC, ipermC;
    if ((st = colptrC.allocate(int64_t(nsv) + 1)) || (st = rowindC.allocate(capacity)) ||
        (st = permC.allocate(nsv)) || (st = ipermC.allocate(nsv))) {
        info = -1;
        return false;
    }
    const int32_t rc = compress_pattern(n, colptr, rowind, iperm, nsv, svarSize.at(1),
                                        colptrC.at(1), capacity, rowindC.at(1), st);
    if (rc != 0) {
        info = rc == -1 ? -1 : -99;
        return false;
    }
    for (int32_t k = 1; k <= nsv; ++k) permC[k] = ipermC[k] = k;
    int32_t graphInfo = 0;
    analyze_graph(nsv, colptrC.at(1), rowindC.at(1), permC.at(1), ipermC.at(1), nsuper, xsuper,
                  sparent, xlindx, lindx, anaopt, graphInfo, st, svarSize.at(1));
    if (graphInfo != 0) {
        info = graphInfo == -1 ? -1 : -99;
        return false;
    }
    if ((st = expand_supernodes(n, nsv, svarSize.at(1), perm, iperm, nsuper, ipermC.at(1),
                                xsuper.at(1)))) {
        info = -1;
        return false;
    }
    done = true;
    return true;
}

}  // namespace

void factor_statistics(int32_t nsuper, Arr1<const int32_t> xsuper,
                       Arr1<const int32_t> rowcount, int64_t* nnzl, int64_t* opcount) {
    int64_t entries = 0, ops = 0;
    for (int32_t s = 1; s <= nsuper; ++s) {
        const int64_t k = xsuper[s + 1] - xsuper[s];
        const int64_t b = int64_t(rowcount[s]) - k;
        entries += k * (k + 1) / 2 + k * b;
        for (int64_t t = 1; t <= k; ++t) ops += (b + t) * (b + t);
    }
    if (nnzl) *nnzl = entries;
    if (opcount) *opcount = ops;
}

void KOLM_ANA_mp_SYMBOLIC_ANALYSIS(int32_t n, Arr1<const int32_t> colptr,
                                   Arr1<const int32_t> rowind, Arr1<int32_t> perm,
                                   int32_t& nsuper, KArray<int32_t>& xsuper,
                                   KArray<int32_t>& sparent, KArray<int64_t>& xlindx,
                                   KArray<int32_t>& lindx, const ANA_OPTIONS_STRUCT& anaopt,
                                   int32_t& info, int32_t* stat, int64_t* nnzl,
                                   int64_t* opcount, int32_t* block_len) {
    xsuper.release();
    sparent.release();
    xlindx.release();
    lindx.release();
    info = 0;
    nsuper = 0;
    if (stat) *stat = 0;
    if (nnzl) *nnzl = 0;
    if (opcount) *opcount = 0;
    int32_t st = 0;
    auto allocationFailed = [&] {
        info = -1;
        if (stat) *stat = st;
    };

    KArray<int32_t> iperm;
    if ((st = iperm.allocate(n))) return allocationFailed();
    for (int32_t i = 1; i <= n; ++i) iperm[perm[i]] = i;

    if (n == 0) {
        if ((st = xsuper.allocate(1)) || (st = sparent.allocate(0)) ||
            (st = xlindx.allocate(1)) || (st = lindx.allocate(0)))
            return allocationFailed();
        xsuper[1] = 1;
        xlindx[1] = 1;
        return;
    }

    // Block constraints: codes by position and the pattern with the block links.
    bool compress = isTrue(anaopt.compress);
    KArray<int32_t> code, bigColptr, bigRowind;
    Arr1<const int32_t> cp = colptr, ri = rowind;
    if (block_len) {
        if ((st = code.allocate(n))) return allocationFailed();
        mark_blocks(n, iperm.at(1), block_len, code.at(1));
        if ((st = link_block_columns(n, colptr, rowind, bigColptr, bigRowind, perm, iperm.at(1),
                                     code.at(1))))
            return allocationFailed();
        cp = bigColptr.at(1);
        ri = bigRowind.at(1);
        if (compress) {
            compress = false;
            info += 2;
        }
    }
    bool compressed = false;
    if (compress) {
        if (!analyzeCompressed(n, cp, ri, perm, iperm.at(1), nsuper, xsuper, sparent, xlindx,
                               lindx, anaopt, info, st, compressed))
            return info == -1 ? allocationFailed() : void();
    }
    if (!compressed) {
        analyze_graph(n, cp, ri, perm, iperm.at(1), nsuper, xsuper, sparent, xlindx, lindx,
                      anaopt, info, st, {}, block_len ? Arr1<int32_t>(code.at(1)) : Arr1<int32_t>());
        if (info == -1) return allocationFailed();
        if (info < 0) return;
    }
    // Block lengths per column, taken before any renumbering inside supernodes.
    if (block_len) {
        KArray<int32_t> lengths;
        if ((st = lengths.allocate(n))) return allocationFailed();
        unmark_blocks(n, perm, code.at(1), lengths.at(1), block_len);
    }

    // The row counts follow from xlindx once the lists are built.
    KArray<int32_t> rowcount;
    if ((st = rowcount.allocate(nsuper))) return allocationFailed();
    for (int32_t s = 1; s <= nsuper; ++s) rowcount[s] = int32_t(xlindx[s + 1] - xlindx[s]);
    factor_statistics(nsuper, xsuper.at(1), rowcount.at(1), nnzl, opcount);

    const int32_t nNonempty = xsuper[nsuper + 1] - 1;
    if (isTrue(anaopt.reorder_columns))
        st = reorder_supernode_columns(n, nNonempty, perm, iperm.at(1), nsuper, xsuper.at(1),
                                       sparent.at(1), xlindx.at(1), lindx.at(1),
                                       isTrue(anaopt.sort_rows));
    else if (isTrue(anaopt.sort_rows))
        st = sort_supernode_rows(n, nsuper, xlindx.at(1), lindx.at(1));
    if (st) return allocationFailed();
}

}  // namespace Tarvo::Kolm
