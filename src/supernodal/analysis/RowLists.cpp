// Row lists of the supernodes: gathering with a count check, the ascending sort, and the
// renumbering of the columns inside each supernode.
#include <algorithm>
#include <string>

#include "core/platform/NumberedUnits.h"
#include "supernodal/KolmUnits.h"
#include "supernodal/analysis/AnalysisSteps.h"

namespace Tarvo::Kolm {

void build_row_lists(int32_t n, Arr1<const int32_t> colptr, Arr1<const int32_t> rowind,
                     Arr1<const int32_t> perm, Arr1<const int32_t> iperm, int32_t nsuper,
                     Arr1<const int32_t> xsuper, Arr1<const int32_t> sparent,
                     Arr1<const int32_t> rowcount, Arr1<int64_t> xlindx, Arr1<int32_t> lindx,
                     const ANA_OPTIONS_STRUCT& anaopt, int32_t& info, int32_t& stat,
                     Arr1<const int32_t> xnode) {
    KArray<int32_t> mark, childHead, childNext;
    const int32_t expanded = xnode ? xnode[n + 1] - 1 : n;
    if ((stat = mark.allocateFilled(1, std::max(expanded, 1), 0)) ||
        (stat = childHead.allocateFilled(1, int64_t(nsuper) + 1, 0)) ||
        (stat = childNext.allocate(nsuper))) {
        info = -1;
        return;
    }
    for (int32_t s = nsuper; s >= 1; --s) {
        childNext[s] = childHead[sparent[s]];
        childHead[sparent[s]] = s;
    }
    // Expanded range of compressed position q (the position itself without xnode).
    auto firstOf = [&](int32_t q) { return xnode ? xnode[q] : q; };
    for (int32_t s = 1; s <= nsuper; ++s) {
        const int32_t f = xsuper[s], l = xsuper[s + 1] - 1;
        const int32_t fx = firstOf(f), lx = firstOf(l + 1) - 1;
        const int64_t start = xlindx[s];
        const int32_t expected = rowcount[s];
        xlindx[s + 1] = start + expected;
        // Entries beyond the expected count are counted but not stored.
        int64_t found = 0;
        auto append = [&](int32_t r) {
            if (found < expected) lindx[start + found] = r;
            ++found;
        };
        for (int32_t j = fx; j <= lx; ++j) {
            mark[j] = s;
            append(j);
        }
        for (int32_t c = childHead[s]; c != 0; c = childNext[c])
            for (int64_t p = xlindx[c]; p < xlindx[c + 1]; ++p) {
                const int32_t r = lindx[p];
                if (r >= fx && mark[r] != s) {
                    mark[r] = s;
                    append(r);
                }
            }
        for (int32_t j = f; j <= l; ++j) {
            const int32_t col = iperm[j];
            for (int32_t k = colptr[col]; k < colptr[col + 1]; ++k) {
                const int32_t t = perm[rowind[k]];
                if (t < j || mark[firstOf(t)] == s) continue;
                const int32_t last = xnode ? firstOf(t + 1) - 1 : t;
                for (int32_t r = firstOf(t); r <= last; ++r) {
                    mark[r] = s;
                    append(r);
                }
            }
        }
        if (found != expected) {
            if (anaopt.msg_unit > 0)
                writeUnitLine(anaopt.msg_unit,
                              "KOLM_ANA Internal Error: node " + formatInteger(s, 8) +
                                  ": found " + formatInteger(found, 8) +
                                  " entries, but expected to find " +
                                  formatInteger(expected, 8));
            info = -99;
            return;
        }
    }
}

int32_t sort_supernode_rows(int32_t n, int32_t nsuper, Arr1<const int64_t> xlindx,
                            Arr1<int32_t> lindx) {
    const int64_t total = xlindx[nsuper + 1] - 1;
    KArray<int64_t> start, fillRow, fill;
    KArray<int32_t> trans;
    int32_t st = 0;
    if ((st = start.allocateFilled(1, int64_t(n) + 1, 0)) || (st = fillRow.allocate(n)) ||
        (st = fill.allocate(nsuper)) || (st = trans.allocate(total)))
        return st;
    for (int64_t p = 1; p <= total; ++p) ++start[lindx[p] + 1];
    start[1] = 1;
    for (int32_t r = 1; r <= n; ++r) {
        start[r + 1] += start[r];
        fillRow[r] = start[r];
    }
    for (int32_t s = 1; s <= nsuper; ++s)
        for (int64_t p = xlindx[s]; p < xlindx[s + 1]; ++p) trans[fillRow[lindx[p]]++] = s;
    for (int32_t s = 1; s <= nsuper; ++s) fill[s] = xlindx[s];
    for (int32_t r = 1; r <= n; ++r)
        for (int64_t q = start[r]; q < start[r + 1]; ++q) lindx[fill[trans[q]]++] = r;
    return 0;
}

int32_t reorder_supernode_columns(int32_t n, int32_t n_nonempty, Arr1<int32_t> perm,
                                  Arr1<int32_t> iperm, int32_t nsuper,
                                  Arr1<const int32_t> xsuper, Arr1<const int32_t> sparent,
                                  Arr1<const int64_t> xlindx, Arr1<int32_t> lindx, bool sort) {
    KArray<int32_t> snode, childHead, childNext, stack, order, buffer, newpos, fill, moved;
    const int64_t m1 = int64_t(nsuper) + 1;
    int32_t st = 0;
    if ((st = snode.allocate(n)) || (st = childHead.allocateFilled(1, m1, 0)) ||
        (st = childNext.allocate(m1)) || (st = stack.allocate(m1)) ||
        (st = order.allocate(m1)) || (st = buffer.allocate(m1)) ||
        (st = newpos.allocateFilled(1, n, 0)) || (st = fill.allocate(m1)) ||
        (st = moved.allocate(n)))
        return st;
    for (int32_t s = 1; s <= nsuper; ++s)
        for (int32_t j = xsuper[s]; j < xsuper[s + 1]; ++j) snode[j] = s;
    for (int32_t s = nsuper; s >= 1; --s) {
        childNext[s] = childHead[sparent[s]];
        childHead[sparent[s]] = s;
    }
    auto rowsBelow = [&](int32_t s) {
        return (xlindx[s + 1] - xlindx[s]) - int64_t(xsuper[s + 1] - xsuper[s]);
    };
    // Visiting order: slots counting down from nsuper + 1; the children pushed by a
    // supernode are sorted so that the one with the fewest rows below is popped next.
    int32_t top = 0, slot = nsuper + 1;
    stack[++top] = nsuper + 1;
    while (top > 0) {
        const int32_t x = stack[top--];
        order[slot--] = x;
        const int32_t base = top;
        for (int32_t c = childHead[x]; c != 0; c = childNext[c]) stack[++top] = c;
        if (top - base > 1)
            stableSortDescending(stack.at(base + 1), top - base, rowsBelow, buffer.at(1));
    }
    for (int32_t s = 1; s <= nsuper; ++s) fill[s] = xsuper[s];
    for (int32_t v = 1; v <= nsuper; ++v) {
        const int32_t s = order[v];
        for (int64_t p = xlindx[s]; p < xlindx[s + 1]; ++p) {
            const int32_t r = lindx[p];
            if (newpos[r] == 0) newpos[r] = fill[snode[r]]++;
            lindx[p] = newpos[r];
        }
    }
    for (int32_t k = n_nonempty + 1; k <= n; ++k) newpos[k] = k;
    for (int32_t k = 1; k <= n; ++k) moved[newpos[k]] = iperm[k];
    for (int32_t k = 1; k <= n; ++k) {
        iperm[k] = moved[k];
        perm[iperm[k]] = k;
    }
    return sort ? sort_supernode_rows(n, nsuper, xlindx, lindx) : 0;
}

}  // namespace Tarvo::Kolm
