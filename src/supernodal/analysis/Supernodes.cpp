// Supernode partition and amalgamation: bottom-up over the postordered elimination tree,
// each node absorbs children (largest column count first) that its amalgamation rule
// accepts; the heads that remain number the supernodes.
#include <limits>

#include "supernodal/analysis/AnalysisSteps.h"

namespace Tarvo::Kolm {

namespace {

constexpr int64_t kNeverAccepts = std::numeric_limits<int64_t>::max();

struct MergeState {
    Arr1<const int32_t> colcount;
    Arr1<const int32_t> weight;  // by position; null: every node weighs 1
    Arr1<int32_t> ncols, nmembers, first_member, next_member;
    Arr1<int64_t> zeros;
};

bool merge_accepted(const MergeState& m, int32_t c, int32_t z, const ANA_OPTIONS_STRUCT& opt) {
    if (m.zeros[z] == kNeverAccepts || opt.amalg_method == 0) return false;
    const int64_t u = int64_t(m.ncols[z]) + m.ncols[c];
    const int64_t newzeros =
        int64_t(m.ncols[z]) * (int64_t(m.colcount[z]) + m.ncols[z] - m.colcount[c]);
    const double zfrac = double(m.zeros[z] + m.zeros[c] + newzeros) * opt.zero_scale /
                         (double(int64_t(m.colcount[z]) - 1 + u) * double(u));
    const bool fundamental = m.colcount[c] == m.colcount[z] + 1 && m.ncols[z] == 1;
    const bool weightedFundamental =
        m.weight ? m.colcount[z] == m.colcount[c] - m.weight[c] && m.ncols[z] == m.weight[z]
                 : fundamental;
    const bool rule1 = weightedFundamental || (m.ncols[z] < opt.max_small_cols &&
                                       m.ncols[c] < opt.max_small_cols);
    const double du = double(u);
    const bool rule2 = fundamental || du <= double(opt.nrelax1) ||
                       (du <= double(opt.nrelax2) && zfrac < opt.zrelax1) ||
                       (du <= double(opt.nrelax3) && zfrac < opt.zrelax2) ||
                       zfrac < opt.zrelax3;
    switch (opt.amalg_method) {
        case 1: return rule1;
        case 2: return rule2;
        case 3: return rule1 && rule2;
        default: return false;
    }
}

void merge_nodes(MergeState& m, int32_t c, int32_t z) {
    m.next_member[c] = m.first_member[z];
    m.first_member[z] = c;
    m.zeros[z] += m.zeros[c] +
                  int64_t(m.ncols[z]) * (int64_t(m.colcount[z]) + m.ncols[z] - m.colcount[c]);
    m.ncols[z] += m.ncols[c];
    m.nmembers[z] += m.nmembers[c];
}

}  // namespace

void find_supernodes(int32_t n, int32_t n_nonempty, Arr1<const int32_t> etree_parent,
                     Arr1<const int32_t> colcount, Arr1<int32_t> newpos, int32_t& nsuper,
                     Arr1<int32_t> xsuper, Arr1<int32_t> sparent, Arr1<int32_t> rowcount,
                     const ANA_OPTIONS_STRUCT& anaopt, int32_t& info, int32_t& stat,
                     Arr1<const int32_t> weight, Arr1<const int32_t> code) {
    KArray<int32_t> ncols, nmembers, firstMember, nextMember, merged, head, next, list, buffer,
        snode, headParent;
    KArray<int64_t> zeros;
    const int64_t m1 = int64_t(n) + 1;
    if ((stat = ncols.allocate(m1)) || (stat = nmembers.allocate(m1)) ||
        (stat = firstMember.allocate(m1)) || (stat = nextMember.allocate(m1)) ||
        (stat = merged.allocate(m1)) || (stat = head.allocate(m1)) ||
        (stat = next.allocate(m1)) || (stat = list.allocate(m1)) ||
        (stat = buffer.allocate(m1)) || (stat = snode.allocate(m1)) ||
        (stat = headParent.allocate(m1)) || (stat = zeros.allocate(m1))) {
        info = -1;
        return;
    }
    for (int64_t i = 1; i <= m1; ++i) {
        ncols[i] = weight && i <= n ? weight[i] : 1;
        nmembers[i] = 1;
        zeros[i] = 0;
        firstMember[i] = -1;
        nextMember[i] = -1;
        merged[i] = -1;
        head[i] = 0;
    }
    zeros[n + 1] = kNeverAccepts;
    // With block codes only block ends enter the child lists, each under its nearest
    // proper ancestor that is a block end (the block end of a parent inside a block).
    auto isEnd = [&](int32_t i) { return !code || i > n_nonempty || (code[i] & 2) != 0; };
    Arr1<int32_t> blockEnd = snode.at(1), blockStart = headParent.at(1);
    if (code) {
        blockEnd[n + 1] = n + 1;
        for (int32_t i = n; i >= 1; --i) blockEnd[i] = isEnd(i) || i == n ? i : blockEnd[i + 1];
        for (int32_t i = 1; i <= n; ++i)
            blockStart[i] = (code[i] & 1) != 0 || i == 1 || i > n_nonempty ? i : blockStart[i - 1];
    }
    for (int32_t i = n_nonempty; i >= 1; --i) {
        if (!isEnd(i)) continue;
        const int32_t p = code ? blockEnd[etree_parent[i]] : etree_parent[i];
        next[i] = head[p];
        head[p] = i;
    }

    // The virtual root accepts no child, so its column count is never read.
    MergeState m{colcount, weight, ncols.at(1), nmembers.at(1), firstMember.at(1),
                 nextMember.at(1), zeros.at(1)};
    for (int32_t z = 1; z <= n + 1; ++z) {
        if (z <= n && !isEnd(z)) continue;
        const int32_t first = code && z <= n ? blockStart[z] : z;
        for (int32_t b = first; b < z; ++b) {
            ncols[z] += ncols[b];
            nmembers[z] += nmembers[b];
        }
        int32_t k = 0;
        for (int32_t c = head[z]; c != 0; c = next[c]) list[++k] = c;
        if (k > 0)
            stableSortDescending(list.at(1), k, [&](int32_t v) { return colcount[v]; },
                                 buffer.at(1));
        for (int32_t t = 1; t <= k; ++t) {
            const int32_t c = list[t];
            if (merge_accepted(m, c, z, anaopt)) {
                merge_nodes(m, c, z);
                merged[c] = 0;
            } else {
                merged[c] = -1;
            }
        }
        // The block's other positions join Z ahead of its merged children: Z-1, ..., first.
        for (int32_t b = first; b < z; ++b) {
            nextMember[b] = firstMember[z];
            firstMember[z] = b;
            merged[b] = 0;
        }
    }

    // Numbering: each head takes a range of positions; a preorder walk of its group hands
    // them out from the top, so read upwards they form a postorder of the group.
    int32_t p = 1;
    nsuper = 0;
    Arr1<int32_t> stack = list.at(1);
    for (int32_t u = 1; u <= n_nonempty; ++u) {
        if (merged[u] != -1) continue;
        const int32_t s = ++nsuper;
        xsuper[s] = p;
        headParent[s] = etree_parent[u];
        rowcount[s] = colcount[u] + ncols[u] - (weight ? weight[u] : 1);
        p += nmembers[u];
        int32_t pos = p - 1, top = 0;
        stack[++top] = u;
        while (top > 0) {
            const int32_t x = stack[top--];
            snode[x] = s;
            newpos[x] = pos--;
            if (nextMember[x] != -1) stack[++top] = nextMember[x];
            if (firstMember[x] != -1) stack[++top] = firstMember[x];
        }
    }
    xsuper[nsuper + 1] = p;
    snode[n + 1] = nsuper + 1;
    for (int32_t s = 1; s <= nsuper; ++s) sparent[s] = snode[headParent[s]];
    for (int32_t k = n_nonempty + 1; k <= n; ++k) newpos[k] = k;
}

}  // namespace Tarvo::Kolm
