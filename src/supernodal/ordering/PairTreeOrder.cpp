// Positions of ordering method 4: the forest of the pivot-pair ordering with each 2x2
// pivot joined into one node, nodes amalgamated into their parents where the fronts
// allow (static condensation; small 1x1 nodes by tree_option), a postorder in which each
// node's own variables follow its subtrees, and negative positions for 2x2 blocks.
#include <cstdlib>
#include <vector>

#include "supernodal/ordering/Ordering.h"

namespace Tarvo::Kolm {

void KOLM_ORD_PAIR_TREE_ORDER(int32_t n, Arr1<int32_t> plink, Arr1<int32_t> pdeg,
                              Arr1<int32_t> svsize, Arr1<int32_t> perm, int32_t tree_option,
                              KOLM_ORDER_INFO& info) {
    KArray<int32_t> child, sibling, pairdeg, roots, stack, cursor;
    int32_t st = 0;
    if ((st = child.allocate(n)) || (st = sibling.allocate(n)) ||
        (st = pairdeg.allocateFilled(1, n, 0)) || (st = roots.allocate(n)) ||
        (st = stack.allocate(n)) || (st = cursor.allocate(n))) {
        info.flag = -1;
        info.stat = st;
        return;
    }
    int32_t nroots = 0;
    auto buildChildren = [&](auto&& include) {
        for (int32_t k = 1; k <= n; ++k) child[k] = 0;
        for (int32_t k = 1; k <= n; ++k) {
            if (!include(k) || plink[k] == 0) continue;
            const int32_t p = -plink[k];
            sibling[k] = child[p];
            child[p] = k;
        }
    };
    auto collectRoots = [&]() {
        nroots = 0;
        for (int32_t k = n; k >= 1; --k)
            if (plink[k] == 0) roots[++nroots] = k;
    };
    // 1. The forest; a pair's second variable hands its degree and size to the first.
    buildChildren([](int32_t) { return true; });
    for (int32_t k = 1; k <= n; ++k)
        if (pdeg[k] < 0 && plink[k] != 0) {
            const int32_t p = -plink[k];
            pairdeg[p] = -pdeg[k];
            svsize[p] *= 2;
            svsize[k] = 0;
        }
    collectRoots();
    // 2. Amalgamation in one depth-first pass; pairsOnPath(depth) counts the 2x2 nodes
    // from the root down to that depth.
    std::vector<int32_t> onPath(size_t(n) + 2, 0);
    auto isPair = [&](int32_t v) { return pairdeg[v] > 0; };
    walkForest(
        roots.at(1), nroots, child.at(1), sibling.at(1), stack.at(1), cursor.at(1),
        [&](int32_t v, int32_t depth) {
            onPath[size_t(depth)] = (depth > 1 ? onPath[size_t(depth) - 1] : 0) + (isPair(v) ? 1 : 0);
        },
        [&](int32_t x, int32_t p, int32_t depth) {
            if (svsize[x] == 0 || p == 0) return;
            const int32_t sx = svsize[x];
            bool merge = false;
            int32_t degreeGain = sx;
            if (pairdeg[x] == 0 && pairdeg[p] == 0 && svsize[p] > 0 && sx > 0) {
                merge = pdeg[x] - sx == pdeg[p] ||
                        (onPath[size_t(depth)] == 0 && sx < tree_option && svsize[p] < tree_option);
            } else if (isPair(x) && isPair(p) && sx > 0 && svsize[p] > 0) {
                merge = pairdeg[x] - sx / 2 == pairdeg[p] && pdeg[x] - sx == pdeg[p];
            } else if (isPair(x) && isPair(p) && sx < 0 && svsize[p] < 0) {
                const int32_t h = std::abs(sx) / 2;
                merge = pairdeg[x] - h == pairdeg[p] && pdeg[x] - h == pdeg[p] && pairdeg[x] != pdeg[x];
                degreeGain = h;
            }
            if (!merge) return;
            svsize[p] += sx;
            pdeg[p] += degreeGain;
            svsize[x] = 0;
            if (isPair(x)) pairdeg[p] = pairdeg[x];
            pairdeg[x] = -1;
        });
    // 3. Every node hangs below its nearest ancestor that was not amalgamated; anchor(depth)
    // is that node for the path down to the given depth.
    std::vector<int32_t>& anchor = onPath;
    walkForest(
        roots.at(1), nroots, child.at(1), sibling.at(1), stack.at(1), cursor.at(1),
        [&](int32_t v, int32_t depth) {
            if (depth > 1) plink[v] = -anchor[size_t(depth) - 1];
            anchor[size_t(depth)] = depth > 1 && pairdeg[v] == -1 ? anchor[size_t(depth) - 1] : v;
        },
        [](int32_t, int32_t, int32_t) {});
    // 4. Child lists: proper subtrees, then second variables, then merged and amalgamated.
    for (int32_t k = 1; k <= n; ++k) child[k] = 0;
    auto insert = [&](int32_t k) {
        const int32_t p = -plink[k];
        sibling[k] = child[p];
        child[p] = k;
    };
    for (int32_t k = 1; k <= n; ++k)
        if (plink[k] != 0 && svsize[k] == 0 && pdeg[k] >= 0) insert(k);
    for (int32_t k = 1; k <= n; ++k)
        if (plink[k] != 0 && pdeg[k] < 0) insert(k);
    for (int32_t k = 1; k <= n; ++k)
        if (plink[k] != 0 && svsize[k] != 0 && pdeg[k] >= 0) insert(k);
    // 5. Postorder with the block marks of 2x2 nodes (pairdeg reused as the marks).
    KArray<int32_t>& order = roots;  // roots are copied out first
    std::vector<int32_t> rootList(roots.data(), roots.data() + nroots);
    KArray<int32_t>& marked = pairdeg;
    std::vector<char> blockKind(size_t(n) + 1, 0);  // 1 tile, 2 oxo
    for (int32_t k = 1; k <= n; ++k)
        if (svsize[k] != 0 && pairdeg[k] > 0) blockKind[size_t(k)] = svsize[k] > 0 ? 1 : 2;
    for (int32_t k = 1; k <= n; ++k) marked[k] = 0;
    int32_t len = 0;
    walkForest(rootList.data(), int32_t(rootList.size()), child.at(1), sibling.at(1), stack.at(1),
               cursor.at(1), [](int32_t, int32_t) {},
               [&](int32_t x, int32_t, int32_t) {
                   order[++len] = x;
                   if (blockKind[size_t(x)] == 0) return;
                   const int32_t s = std::abs(svsize[x]) / 2;
                   const int32_t first = len - 2 * s + 1;
                   const int32_t last = blockKind[size_t(x)] == 2 ? len : first + s - 1;
                   for (int32_t q = std::max(first, 1); q <= last; ++q) marked[q] = 1;
               });
    // Never expected: a variable outside every tree still gets a position.
    if (len < n) {
        std::vector<char> seen(size_t(n) + 1, 0);
        for (int32_t k = 1; k <= len; ++k) seen[size_t(order[k])] = 1;
        for (int32_t k = 1; k <= n; ++k)
            if (!seen[size_t(k)]) order[++len] = k;
    }
    // 6. Positions: a marked entry and the next one form a 2x2 block.
    for (int32_t k = 1; k <= len;) {
        if (marked[k] && k < len) {
            perm[order[k]] = -k;
            perm[order[k + 1]] = -(k + 1);
            k += 2;
        } else {
            perm[order[k]] = k;
            ++k;
        }
    }
}

}  // namespace Tarvo::Kolm
