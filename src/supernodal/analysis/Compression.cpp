// Compression of indistinguishable columns for the symbolic analysis: columns held by
// exactly the same columns (their own included) form supervariables; the analysis then
// runs on the smaller graph with one weighted node per supervariable, and the result is
// expanded back to the columns.
#include <algorithm>

#include "supernodal/analysis/AnalysisSteps.h"

namespace Tarvo::Kolm {

int32_t find_supervariables(int32_t n, int32_t& n_nonempty, Arr1<const int32_t> colptr,
                            Arr1<const int32_t> rowind, Arr1<int32_t> perm,
                            Arr1<int32_t> iperm, int32_t& nsv, Arr1<int32_t> svar_size) {
    KArray<int32_t> svar, size, stamp, succ, freeList, treated, memberHead, memberNext, order;
    int32_t st = 0;
    const int64_t numbers = int64_t(n) + 1;
    if ((st = svar.allocate(n)) || (st = size.allocateFilled(1, numbers, 0)) ||
        (st = stamp.allocateFilled(1, numbers, 0)) || (st = succ.allocate(numbers)) ||
        (st = freeList.allocate(numbers)) || (st = treated.allocateFilled(1, n, 0)) ||
        (st = memberHead.allocateFilled(1, numbers, 0)) || (st = memberNext.allocate(n)) ||
        (st = order.allocate(n)))
        return st;
    for (int32_t v = 1; v <= n; ++v) svar[v] = 1;
    size[1] = n;
    int32_t nfree = 0;
    for (int32_t t = int32_t(numbers); t >= 2; --t) freeList[++nfree] = t;
    bool firstKept = false;
    auto treat = [&](int32_t v, int32_t j) {
        if (treated[v] == j) return;
        treated[v] = j;
        const int32_t t = svar[v];
        int32_t target = 0;
        if (stamp[t] == j) {
            target = succ[t];
        } else if (size[t] > 1) {
            target = freeList[nfree--];
            stamp[t] = j;
            succ[t] = target;
            stamp[target] = 0;
        } else {
            if (t == 1) firstKept = true;
            return;
        }
        --size[t];
        ++size[target];
        svar[v] = target;
        if (size[t] == 0 && t != 1) freeList[++nfree] = t;
    };
    for (int32_t j = 1; j <= n; ++j) {
        if (colptr[j] == colptr[j + 1]) continue;
        treat(j, j);
        for (int32_t k = colptr[j]; k < colptr[j + 1]; ++k) treat(rowind[k], j);
    }
    // Members of each supervariable in position order.
    for (int32_t p = n; p >= 1; --p) {
        const int32_t v = iperm[p], t = svar[v];
        memberNext[v] = memberHead[t];
        memberHead[t] = v;
    }
    int32_t next = 0;
    nsv = 0;
    for (int32_t p = 1; p <= n; ++p) {
        const int32_t t = svar[iperm[p]];
        if ((t == 1 && !firstKept) || memberHead[t] == 0) continue;
        svar_size[++nsv] = size[t];
        for (int32_t v = memberHead[t]; v != 0; v = memberNext[v]) order[++next] = v;
        memberHead[t] = 0;
    }
    if (!firstKept) {
        for (int32_t v = memberHead[1]; v != 0; v = memberNext[v]) order[++next] = v;
        n_nonempty = n - size[1];
    }
    for (int32_t p = 1; p <= n; ++p) {
        iperm[p] = order[p];
        perm[iperm[p]] = p;
    }
    return 0;
}

int32_t compress_pattern(int32_t n, Arr1<const int32_t> colptr, Arr1<const int32_t> rowind,
                         Arr1<const int32_t> iperm, int32_t nsv, Arr1<const int32_t> svar_size,
                         Arr1<int32_t> colptr_c, int64_t capacity, Arr1<int32_t> rowind_c,
                         int32_t& stat) {
    KArray<int32_t> label, marker;
    if ((stat = label.allocateFilled(1, n, 0)) || (stat = marker.allocateFilled(1, nsv, 0)))
        return -1;
    KArray<int32_t> start;
    if ((stat = start.allocate(nsv))) return -1;
    int32_t p = 1;
    for (int32_t k = 1; k <= nsv; ++k) {
        start[k] = p;
        for (int32_t q = 0; q < svar_size[k]; ++q) label[iperm[p + q]] = k;
        p += svar_size[k];
    }
    int64_t fill = 1;
    for (int32_t k = 1; k <= nsv; ++k) {
        colptr_c[k] = int32_t(fill);
        const int32_t rep = iperm[start[k]];
        for (int32_t q = colptr[rep]; q < colptr[rep + 1]; ++q) {
            const int32_t g = label[rowind[q]];
            if (g == 0 || marker[g] == k) continue;
            marker[g] = k;
            if (fill > capacity) return -3;
            rowind_c[fill++] = g;
        }
    }
    colptr_c[nsv + 1] = int32_t(fill);
    return 0;
}

int32_t expand_supernodes(int32_t n, int32_t nsv, Arr1<const int32_t> svar_size,
                          Arr1<int32_t> perm, Arr1<int32_t> iperm, int32_t nsuper,
                          Arr1<const int32_t> iperm_c, Arr1<int32_t> xsuper) {
    KArray<int32_t> groupStart, copy;
    int32_t st = 0;
    if ((st = groupStart.allocate(nsv)) || (st = copy.allocate(n))) return st;
    int32_t p = 1;
    for (int32_t k = 1; k <= nsv; ++k) {
        groupStart[k] = p;
        p += svar_size[k];
    }
    for (int32_t i = 1; i <= n; ++i) copy[i] = iperm[i];
    int32_t out = 1;
    for (int32_t q = 1; q <= nsv; ++q) {
        const int32_t k = iperm_c[q];
        for (int32_t t = 0; t < svar_size[k]; ++t) iperm[out++] = copy[groupStart[k] + t];
    }
    int32_t begin = xsuper[1];
    xsuper[1] = 1;
    for (int32_t s = 1; s <= nsuper; ++s) {
        const int32_t end = xsuper[s + 1];
        int32_t width = 0;
        for (int32_t q = begin; q < end; ++q) width += svar_size[iperm_c[q]];
        xsuper[s + 1] = xsuper[s] + width;
        begin = end;
    }
    for (int32_t i = 1; i <= n; ++i) perm[iperm[i]] = i;
    return 0;
}

}  // namespace Tarvo::Kolm
